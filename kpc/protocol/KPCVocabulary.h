#pragma once
// The shape of a vocabulary's key table. Each command is a struct holding its
// name and one typed Key per request and reply key; the proxy writes and the
// handler reads through those Keys, so a key's name, kind and default are
// written once. All of it is constant data: nothing is built per request.
#include "DataPackLists.h"
#include "KPCValueCodec.h"

#include <cstddef>
#include <type_traits>

namespace kpcwire {

// What the receiving side does when a request key is absent.
enum class Absent : unsigned char
{
    Refused,    // exception code 2
    Defaulted,  // the key's default (numbers: def; lists: empty; vectors: the origin)
    Left,       // the operation gets no value (a null pointer)
};

// The bytes of a script: a blob, not one of the codec's argument kinds.
struct Utf8Blob {};

// A kind-erased view of a key, for walking a table.
struct KeyRow
{
    const wchar_t* name;
    Absent absent;
    DataPackValue (*sample)();  // a value of the key's kind
};

template <class T> DataPackValue SampleOf() { return ToValue(T()); }
template <> inline DataPackValue SampleOf<Utf8Blob>() { return DataPackValue::FromBlob("", 1); }

template <class T> struct Key
{
    const wchar_t* name;
    Absent absent = Absent::Refused;
    double def = 0;

    constexpr operator KeyRow() const { return {name, absent, &SampleOf<T>}; }
};

template <class T> T DefaultOf(const Key<T>& k)
{
    if constexpr (std::is_arithmetic<T>::value)
        return static_cast<T>(k.def);
    else
        return T();
}

// A request key as the table says: required, or its default when absent.
template <class T> T Read(const DataPack& q, const Key<T>& k)
{
    if (k.absent == Absent::Defaulted)
        return Optional<T>(q, k.name, DefaultOf(k));
    return Required<T>(q, k.name);
}

// The same into a list that may hold storage from an earlier request: its
// entries are overwritten in place (see DataPackLists.h).
template <class T> void ReadInto(const DataPack& q, const Key<T>& k, T& out)
{
    auto it = q.find(k.name);
    if (it == q.end())
        out = Read(q, k);
    else
        ReadListInto(it->second, out);
}

// A proxy's writer of a command's one request key, and reader of its one reply
// key; the value's type must be the key's kind.
template <class T> auto OneKey(const Key<T>& key, const T& value)
{
    return [&key, &value](DataPack& q) { Put(q, key.name, value); };
}

template <class T> auto OneReply(const Key<T>& key, T* out)
{
    return [&key, out](const DataPack& r) { return TakeReply(r, key.name, out); };
}

// Base of every command: no request and no reply keys unless it names some.
struct NoKeys
{
    static constexpr std::nullptr_t request = nullptr;
    static constexpr std::nullptr_t reply = nullptr;
};

struct KeyList
{
    const KeyRow* rows = nullptr;
    size_t count = 0;
    const KeyRow* begin() const { return rows; }
    const KeyRow* end() const { return rows + count; }
};

constexpr KeyList ListOf(std::nullptr_t) { return {}; }
template <size_t N> constexpr KeyList ListOf(const KeyRow (&rows)[N]) { return {rows, N}; }

// One command of a table: request keys in the order the handler reads them.
struct CommandRow
{
    const wchar_t* name;
    KeyList request;
    KeyList reply;
};

template <class C> constexpr CommandRow RowOf() { return {C::name, ListOf(C::request), ListOf(C::reply)}; }

} // namespace kpcwire
