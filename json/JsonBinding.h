#pragma once
// Struct binding: a struct type registers its data members under (dotted) keys;
// CJsonToStructDeserializer<T> fills a T from JSON and CStructToJsonSerializer<T>
// writes a T as JSON. Failures are reported only as bool results.
//
//   struct Point { double X = 0; std::wstring Label; };
//   template <>
//   Json::CJsonToStructDeserializer<Point>::CJsonToStructDeserializer()
//   {
//       AddField("X", &Point::X);
//       AddField("Meta.Label", &Point::Label);
//   }
#include "JsonConverters.h"
#include "JsonValue.h"

#include <picojson.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Json {

// ---- field objects ---------------------------------------------------------

template <typename T>
class FieldDeserializerBase
{
public:
    explicit FieldDeserializerBase(const std::string& key) : key_(key) {}
    virtual ~FieldDeserializerBase() = default;
    FieldDeserializerBase(const FieldDeserializerBase&) = delete;
    FieldDeserializerBase& operator=(const FieldDeserializerBase&) = delete;

    virtual bool Deserialize(const picojson::value& value, T* object) = 0;

    const std::string& Key() const { return key_; }

private:
    const std::string key_;
};

template <typename T, typename F>
class FieldDeserializer : public FieldDeserializerBase<T>
{
public:
    FieldDeserializer(const std::string& key, F T::*member, std::unique_ptr<ValueDeserializeBase<F>> converter)
        : FieldDeserializerBase<T>(key), member_(member), converter_(std::move(converter))
    {
    }

    bool Deserialize(const picojson::value& value, T* object) override
    {
        if (member_ == nullptr || converter_ == nullptr || object == nullptr)
            return false;
        return converter_->Deserialize(value, &(object->*member_));
    }

private:
    F T::*member_;
    std::unique_ptr<ValueDeserializeBase<F>> converter_;
};

template <typename T>
class FieldSerializerBase
{
public:
    explicit FieldSerializerBase(const std::string& key) : key_(key) {}
    virtual ~FieldSerializerBase() = default;
    FieldSerializerBase(const FieldSerializerBase&) = delete;
    FieldSerializerBase& operator=(const FieldSerializerBase&) = delete;

    virtual bool Serialize(const T* object, picojson::value& out) = 0;

    const std::string& Key() const { return key_; }

private:
    const std::string key_;
};

template <typename T, typename F>
class FieldSerializer : public FieldSerializerBase<T>
{
public:
    FieldSerializer(const std::string& key, F T::*member, std::unique_ptr<ValueSerializerBase<F>> converter)
        : FieldSerializerBase<T>(key), member_(member), converter_(std::move(converter))
    {
    }

    bool Serialize(const T* object, picojson::value& out) override
    {
        if (member_ == nullptr || converter_ == nullptr)
            return false;
        return converter_->Serialize(object->*member_, out);
    }

private:
    F T::*member_;
    std::unique_ptr<ValueSerializerBase<F>> converter_;
};

// ---- reading ---------------------------------------------------------------

template <typename T>
class CJsonToStructDeserializer
{
public:
    // A bound type registers its fields in its own specialisation of this
    // constructor (or in a derived class); the general one registers nothing.
    CJsonToStructDeserializer() {}
    CJsonToStructDeserializer(const CJsonToStructDeserializer&) = delete;
    CJsonToStructDeserializer& operator=(const CJsonToStructDeserializer&) = delete;

    virtual ~CJsonToStructDeserializer()
    {
        // First registered field first.
        for (auto& field : fields_)
            field.reset();
        fields_.clear();
    }

    // Binds `member` (of T or of a base of T) with the default converter of its type.
    template <typename F, typename C>
    void AddField(const std::string& key, F C::*member)
    {
        static_assert(std::is_base_of<C, T>::value, "the member must belong to T or a base");
        if (member == nullptr)
            return;
        AddField(key, member, new typename DefaultConverters<F>::Reader());
    }

    // Binds `member` with `converter`, which the field owns from now on.
    template <typename F, typename C>
    void AddField(const std::string& key, F C::*member, ValueDeserializeBase<F>* converter)
    {
        static_assert(std::is_base_of<C, T>::value, "the member must belong to T or a base");
        std::unique_ptr<ValueDeserializeBase<F>> owned(converter);
        if (member == nullptr)
            return;
        F T::*derived = member;
        fields_.push_back(std::make_unique<FieldDeserializer<T, F>>(key, derived, std::move(owned)));
    }

    // Parses UTF-8 JSON text and fills `object` from its root object. False for a null
    // object, text that does not parse, or a root that is not an object; then nothing
    // is touched. Otherwise true, whatever the single fields did.
    bool Deserialize(const std::string& text, T* object)
    {
        if (object == nullptr)
            return false;
        picojson::value root;
        if (!ParseValue(text, root))
            return false;
        return FromValue(root, object);
    }

    // Fills `object` from an already parsed object, field by field in registration
    // order; a missing key or a value that does not convert leaves its member as it was.
    bool FromValue(const picojson::value& value, T* object)
    {
        if (object == nullptr || !value.is<picojson::object>())
            return false;
        for (const auto& field : fields_) {
            if (const picojson::value* found = FindValueAtPath(value, field->Key()))
                field->Deserialize(*found, object);
        }
        return true;
    }

    std::size_t FieldCount() const { return fields_.size(); }

private:
    std::vector<std::unique_ptr<FieldDeserializerBase<T>>> fields_;
};

// ---- writing ---------------------------------------------------------------

template <typename T>
class CStructToJsonSerializer
{
public:
    // Specialised per bound type to register its fields, as for reading.
    CStructToJsonSerializer() {}
    CStructToJsonSerializer(const CStructToJsonSerializer&) = delete;
    CStructToJsonSerializer& operator=(const CStructToJsonSerializer&) = delete;

    virtual ~CStructToJsonSerializer()
    {
        for (auto& field : fields_)
            field.reset();
        fields_.clear();
    }

    template <typename F, typename C>
    void AddField(const std::string& key, F C::*member)
    {
        static_assert(std::is_base_of<C, T>::value, "the member must belong to T or a base");
        if (member == nullptr)
            return;
        AddField(key, member, new typename DefaultConverters<F>::Writer());
    }

    template <typename F, typename C>
    void AddField(const std::string& key, F C::*member, ValueSerializerBase<F>* converter)
    {
        static_assert(std::is_base_of<C, T>::value, "the member must belong to T or a base");
        std::unique_ptr<ValueSerializerBase<F>> owned(converter);
        if (member == nullptr)
            return;
        F T::*derived = member;
        fields_.push_back(std::make_unique<FieldSerializer<T, F>>(key, derived, std::move(owned)));
    }

    // Builds the JSON object of `object`. Each field lands at its key; a field whose
    // converter fails is null there; the first field registered at a path wins and a
    // field whose path cannot be placed is left out. Always true.
    bool ToValue(const T& object, picojson::value& out)
    {
        picojson::object root;
        for (const auto& field : fields_) {
            picojson::value value;
            field->Serialize(&object, value);
            SetValueAtPath(root, field->Key(), std::move(value));
        }
        out = picojson::value(std::move(root));
        return true;
    }

    // Writes `object` as compact JSON text (members in byte order of their keys),
    // replacing `text`.
    bool Serialize(const T& object, std::string& text)
    {
        picojson::value value;
        if (!ToValue(object, value))
            return false;
        text = value.serialize();
        return true;
    }

    std::size_t FieldCount() const { return fields_.size(); }

private:
    std::vector<std::unique_ptr<FieldSerializerBase<T>>> fields_;
};

}  // namespace Json
