#pragma once
// Conversions between the vocabularies' argument types and DataPack values.
// No kind is ever converted into another: a getter of the wrong kind throws
// kpc::KPCException code 0. The kind is always stated by a type, never taken
// from a literal: a pointer or a narrow string is no bool, and an optional key
// names its kind explicitly (Optional<double>, not a default of 1).
#include "DataPack.h"
#include "KPCException.h"

#include <cstdint>
#include <list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kpcwire {

using Color = std::vector<int32_t>;
using ColorList = std::vector<Color>;
using StringList = std::vector<std::wstring>;
using PointList = std::vector<DataPackVector3>;
using PointLists = std::vector<PointList>;
using IntList = std::vector<int32_t>;

// Exactly bool: anything that merely converts to bool (a pointer, a narrow
// string literal) finds no ToValue and fails to compile.
template <class T, std::enable_if_t<std::is_same<T, bool>::value, int> = 0>
inline DataPackValue ToValue(T v)
{
    return DataPackValue::FromBool(v);
}
inline DataPackValue ToValue(int32_t v) { return DataPackValue::FromInt32(v); }
inline DataPackValue ToValue(double v) { return DataPackValue::FromDouble(v); }
inline DataPackValue ToValue(const DataPackVector3& v) { return DataPackValue::FromVector3(v); }
inline DataPackValue ToValue(const DataPackMatrix4& v) { return DataPackValue::FromMatrix4(v); }
inline DataPackValue ToValue(const std::wstring& v) { return DataPackValue::FromWString(v); }
inline DataPackValue ToValue(const wchar_t* v) { return DataPackValue::FromWString(v); }
inline DataPackValue ToValue(const StringList& v) { return DataPackValue::FromWStringArray(v); }
inline DataPackValue ToValue(const std::list<std::wstring>& v)
{
    return DataPackValue::FromWStringArray(StringList(v.begin(), v.end()));
}
inline DataPackValue ToValue(const IntList& v) { return DataPackValue::FromInt32Array(v); }
inline DataPackValue ToValue(const PointList& v) { return DataPackValue::FromVector3Array(v); }
inline DataPackValue ToValue(const ColorList& v) { return DataPackValue::FromInt32ArrayArray(v); }
inline DataPackValue ToValue(const PointLists& v) { return DataPackValue::FromVector3ArrayArray(v); }

template <class T> T FromValue(const DataPackValue& v);
template <> inline bool FromValue<bool>(const DataPackValue& v) { return v.GetBool(); }
template <> inline int32_t FromValue<int32_t>(const DataPackValue& v) { return v.GetInt32(); }
template <> inline double FromValue<double>(const DataPackValue& v) { return v.GetDouble(); }
template <> inline DataPackVector3 FromValue<DataPackVector3>(const DataPackValue& v) { return v.GetVector3(); }
template <> inline DataPackMatrix4 FromValue<DataPackMatrix4>(const DataPackValue& v) { return v.GetMatrix4(); }
template <> inline std::wstring FromValue<std::wstring>(const DataPackValue& v) { return v.GetWString(); }
template <> inline StringList FromValue<StringList>(const DataPackValue& v) { return v.GetWStringArray(); }
template <> inline IntList FromValue<IntList>(const DataPackValue& v) { return v.GetInt32Array(); }
template <> inline PointList FromValue<PointList>(const DataPackValue& v) { return v.GetVector3Array(); }
template <> inline ColorList FromValue<ColorList>(const DataPackValue& v) { return v.GetInt32ArrayArray(); }
template <> inline PointLists FromValue<PointLists>(const DataPackValue& v) { return v.GetArrayArray(); }
template <> inline std::list<std::wstring> FromValue<std::list<std::wstring>>(const DataPackValue& v)
{
    return v.GetWStringList();
}

inline void Put(DataPack& pack, const wchar_t* key, const DataPackValue& value) { pack.Set(key, value); }
inline void Put(DataPack& pack, const wchar_t* key, DataPackValue&& value) { pack.Set(key, std::move(value)); }
template <class T>
auto Put(DataPack& pack, const wchar_t* key, const T& value) -> decltype(ToValue(value), void())
{
    pack.Set(key, ToValue(value));
}

// Blocks deduction: the kind of an optional key is written out by the caller.
template <class T> struct StatedKind { using type = T; };

// A request key without default: missing throws code 2.
template <class T> T Required(const DataPack& request, const wchar_t* key)
{
    return FromValue<T>(request.Get(key));
}

// A request key with a default of its own kind; a present key of another kind still throws code 0.
// T must be given: Optional<double>(q, L"Magnification", 1) reads a double.
template <class T> T Optional(const DataPack& request, const wchar_t* key, const typename StatedKind<T>::type& def)
{
    return FromValue<T>(request.Get(key, ToValue(def)));
}

// A matrix that may be absent: false without the key, else the matrix (code 0 for another kind).
inline bool OptionalMatrix(const DataPack& request, const wchar_t* key, DataPackMatrix4& out)
{
    auto it = request.find(key);
    if (it == request.end())
        return false;
    out = it->second.GetMatrix4();
    return true;
}

// A reply key: false when missing; the kind is checked also when out is null,
// which then receives nothing.
template <class T> bool TakeReply(const DataPack& reply, const wchar_t* key, T* out)
{
    auto it = reply.find(key);
    if (it == reply.end())
        return false;
    T value = FromValue<T>(it->second);
    if (out)
        *out = std::move(value);
    return true;
}

} // namespace kpcwire
