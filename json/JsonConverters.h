#pragma once
// Value converters between one JSON value and one struct member.
// Reading never coerces one JSON kind into another and writes nothing to the
// member when it returns false (sequences keep what they appended before a bad
// element). Writing leaves the output value as it was when it returns false.
#include "JsonValue.h"
#include "WideText.h"

#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Json {

// JSON text is UTF-8; std::string members hold the ANSI code page.
using win32::kCodePageAnsi;
using win32::kCodePageUtf8;
using win32::MultiByteToWide;
using win32::WideToMultiByte;

template <typename F>
class ValueDeserializeBase
{
public:
    virtual ~ValueDeserializeBase() = default;
    virtual bool Deserialize(const picojson::value& value, F* target) = 0;
};

template <typename F>
class ValueSerializerBase
{
public:
    virtual ~ValueSerializerBase() = default;
    virtual bool Serialize(const F& in, picojson::value& out) = 0;
};

namespace detail {

// Truncates toward zero; numbers beyond the 32-bit range stop at its limits.
inline std::int32_t SaturatingInt32(double d)
{
    if (d <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    if (d >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(d);
}

template <typename I>
bool ReadInteger(const picojson::value& value, I* target)
{
    static_assert(sizeof(I) == 4, "integer members are 32-bit");
    if (target == nullptr || !value.is<double>())
        return false;
    const double d = value.get<double>();
    if (std::isnan(d))
        return false;
    *target = static_cast<I>(SaturatingInt32(d));
    return true;
}

}  // namespace detail

// Primary templates: only the member types below have converters.
template <typename F>
class ValueDeserializer;
template <typename F>
class ValueSerializer;

// ---- reading: scalars ------------------------------------------------------

template <>
class ValueDeserializer<bool> : public ValueDeserializeBase<bool>
{
public:
    bool Deserialize(const picojson::value& value, bool* target) override
    {
        if (target == nullptr || !value.is<bool>())
            return false;
        *target = value.get<bool>();
        return true;
    }
};

template <>
class ValueDeserializer<int> : public ValueDeserializeBase<int>
{
public:
    bool Deserialize(const picojson::value& value, int* target) override
    {
        return detail::ReadInteger(value, target);
    }
};

template <>
class ValueDeserializer<long> : public ValueDeserializeBase<long>
{
public:
    bool Deserialize(const picojson::value& value, long* target) override
    {
        return detail::ReadInteger(value, target);
    }
};

template <>
class ValueDeserializer<double> : public ValueDeserializeBase<double>
{
public:
    bool Deserialize(const picojson::value& value, double* target) override
    {
        if (target == nullptr || !value.is<double>())
            return false;
        *target = value.get<double>();
        return true;
    }
};

// The member holds the system ANSI code page; characters it lacks become its
// default character.
template <>
class ValueDeserializer<std::string> : public ValueDeserializeBase<std::string>
{
public:
    bool Deserialize(const picojson::value& value, std::string* target) override
    {
        if (target == nullptr || !value.is<std::string>())
            return false;
        *target = WideToMultiByte(MultiByteToWide(value.get<std::string>(), kCodePageUtf8),
                                  kCodePageAnsi);
        return true;
    }
};

template <>
class ValueDeserializer<std::wstring> : public ValueDeserializeBase<std::wstring>
{
public:
    bool Deserialize(const picojson::value& value, std::wstring* target) override
    {
        if (target == nullptr || !value.is<std::string>())
            return false;
        *target = MultiByteToWide(value.get<std::string>(), kCodePageUtf8);
        return true;
    }
};

// ---- reading: sequences ----------------------------------------------------

// Appends the array's elements after what the member holds, stopping at the
// first element that does not convert.
template <typename E>
class RepeatedValueDeserializer : public ValueDeserializeBase<std::vector<E>>
{
public:
    bool Deserialize(const picojson::value& value, std::vector<E>* target) override
    {
        if (target == nullptr || !value.is<picojson::array>())
            return false;
        const picojson::array& items = value.get<picojson::array>();
        if (target->capacity() < items.size())
            target->reserve(items.size());
        for (const picojson::value& item : items) {
            E element{};
            if (!element_.Deserialize(item, &element))
                return false;
            target->push_back(std::move(element));
        }
        return true;
    }

private:
    ValueDeserializer<E> element_;
};

// Appends one row per array element; a row goes in whole or not at all.
template <typename E>
class NestedValueDeserializer : public ValueDeserializeBase<std::vector<std::vector<E>>>
{
public:
    bool Deserialize(const picojson::value& value, std::vector<std::vector<E>>* target) override
    {
        if (target == nullptr || !value.is<picojson::array>())
            return false;
        const picojson::array& rows = value.get<picojson::array>();
        if (target->capacity() < rows.size())
            target->reserve(rows.size());
        for (const picojson::value& row : rows) {
            std::vector<E> converted;
            if (!row_.Deserialize(row, &converted))
                return false;
            target->push_back(std::move(converted));
        }
        return true;
    }

private:
    RepeatedValueDeserializer<E> row_;
};

template <typename E>
class NNestedValueDeserializer
    : public ValueDeserializeBase<std::vector<std::vector<std::vector<E>>>>
{
public:
    bool Deserialize(const picojson::value& value,
                     std::vector<std::vector<std::vector<E>>>* target) override
    {
        if (target == nullptr || !value.is<picojson::array>())
            return false;
        const picojson::array& rows = value.get<picojson::array>();
        if (target->capacity() < rows.size())
            target->reserve(rows.size());
        for (const picojson::value& row : rows) {
            std::vector<std::vector<E>> converted;
            if (!row_.Deserialize(row, &converted))
                return false;
            target->push_back(std::move(converted));
        }
        return true;
    }

private:
    NestedValueDeserializer<E> row_;
};

// ---- writing: scalars ------------------------------------------------------

template <>
class ValueSerializer<bool> : public ValueSerializerBase<bool>
{
public:
    bool Serialize(const bool& in, picojson::value& out) override
    {
        out = picojson::value(in);
        return true;
    }
};

template <>
class ValueSerializer<int> : public ValueSerializerBase<int>
{
public:
    bool Serialize(const int& in, picojson::value& out) override
    {
        out = picojson::value(static_cast<double>(in));
        return true;
    }
};

template <>
class ValueSerializer<long> : public ValueSerializerBase<long>
{
public:
    bool Serialize(const long& in, picojson::value& out) override
    {
        out = picojson::value(static_cast<double>(in));
        return true;
    }
};

// JSON has no form for NaN or an infinity: such a value is written as null, and
// only that value, so an array keeps its other elements.
template <>
class ValueSerializer<double> : public ValueSerializerBase<double>
{
public:
    bool Serialize(const double& in, picojson::value& out) override
    {
        out = std::isfinite(in) ? picojson::value(in) : picojson::value();
        return true;
    }
};

template <>
class ValueSerializer<std::string> : public ValueSerializerBase<std::string>
{
public:
    bool Serialize(const std::string& in, picojson::value& out) override
    {
        out = picojson::value(
            WideToMultiByte(MultiByteToWide(in, kCodePageAnsi), kCodePageUtf8));
        return true;
    }
};

template <>
class ValueSerializer<std::wstring> : public ValueSerializerBase<std::wstring>
{
public:
    bool Serialize(const std::wstring& in, picojson::value& out) override
    {
        out = picojson::value(WideToMultiByte(in, kCodePageUtf8));
        return true;
    }
};

// ---- writing: sequences ----------------------------------------------------

namespace detail {

// Writes every element with `element`; on the first failure `out` stays as it was.
template <typename E, typename Converter>
bool WriteArray(const std::vector<E>& in, Converter& element, picojson::value& out)
{
    picojson::array items;
    items.reserve(in.size());
    for (const E& e : in) {
        picojson::value item;
        if (!element.Serialize(e, item))
            return false;
        items.push_back(std::move(item));
    }
    out = picojson::value(std::move(items));
    return true;
}

}  // namespace detail

template <typename E>
class RepeatedValueSerializer : public ValueSerializerBase<std::vector<E>>
{
public:
    bool Serialize(const std::vector<E>& in, picojson::value& out) override
    {
        return detail::WriteArray(in, element_, out);
    }

private:
    ValueSerializer<E> element_;
};

template <typename E>
class NestedValueSerializer : public ValueSerializerBase<std::vector<std::vector<E>>>
{
public:
    bool Serialize(const std::vector<std::vector<E>>& in, picojson::value& out) override
    {
        return detail::WriteArray(in, row_, out);
    }

private:
    RepeatedValueSerializer<E> row_;
};

template <typename E>
class NNestedValueSerializer
    : public ValueSerializerBase<std::vector<std::vector<std::vector<E>>>>
{
public:
    bool Serialize(const std::vector<std::vector<std::vector<E>>>& in,
                   picojson::value& out) override
    {
        return detail::WriteArray(in, row_, out);
    }

private:
    NestedValueSerializer<E> row_;
};

// ---- writing: members that hold JSON object text ---------------------------

template <typename F>
class ObjectValueSerializer;

// The member holds the UTF-8 text of a JSON object (as a serializer wrote it); it is
// written as that object. Any other text fails.
template <>
class ObjectValueSerializer<std::string> : public ValueSerializerBase<std::string>
{
public:
    bool Serialize(const std::string& in, picojson::value& out) override
    {
        picojson::value parsed;
        if (!ParseValue(in, parsed) || !parsed.is<picojson::object>())
            return false;
        out.swap(parsed);
        return true;
    }
};

template <typename F>
class RepeatedObjectValueSerializer;

template <>
class RepeatedObjectValueSerializer<std::string>
    : public ValueSerializerBase<std::vector<std::string>>
{
public:
    bool Serialize(const std::vector<std::string>& in, picojson::value& out) override
    {
        return detail::WriteArray(in, element_, out);
    }

private:
    ObjectValueSerializer<std::string> element_;
};

// ---- default converter per member type -------------------------------------

template <typename F>
struct DefaultConverters;  // no entry: the member type cannot be bound by default

#define JSON_DEFAULT_CONVERTERS(F, R, W) \
    template <>                          \
    struct DefaultConverters<F>          \
    {                                    \
        using Reader = R;                \
        using Writer = W;                \
    }

JSON_DEFAULT_CONVERTERS(bool, ValueDeserializer<bool>, ValueSerializer<bool>);
JSON_DEFAULT_CONVERTERS(int, ValueDeserializer<int>, ValueSerializer<int>);
JSON_DEFAULT_CONVERTERS(long, ValueDeserializer<long>, ValueSerializer<long>);
JSON_DEFAULT_CONVERTERS(double, ValueDeserializer<double>, ValueSerializer<double>);
JSON_DEFAULT_CONVERTERS(std::string, ValueDeserializer<std::string>, ValueSerializer<std::string>);
JSON_DEFAULT_CONVERTERS(std::wstring, ValueDeserializer<std::wstring>,
                        ValueSerializer<std::wstring>);
JSON_DEFAULT_CONVERTERS(std::vector<long>, RepeatedValueDeserializer<long>,
                        RepeatedValueSerializer<long>);
JSON_DEFAULT_CONVERTERS(std::vector<double>, RepeatedValueDeserializer<double>,
                        RepeatedValueSerializer<double>);
JSON_DEFAULT_CONVERTERS(std::vector<std::wstring>, RepeatedValueDeserializer<std::wstring>,
                        RepeatedValueSerializer<std::wstring>);
JSON_DEFAULT_CONVERTERS(std::vector<std::vector<long>>, NestedValueDeserializer<long>,
                        NestedValueSerializer<long>);
JSON_DEFAULT_CONVERTERS(std::vector<std::vector<double>>, NestedValueDeserializer<double>,
                        NestedValueSerializer<double>);
JSON_DEFAULT_CONVERTERS(std::vector<std::vector<std::vector<double>>>,
                        NNestedValueDeserializer<double>, NNestedValueSerializer<double>);

#undef JSON_DEFAULT_CONVERTERS

}  // namespace Json
