#include "qk_rowlists_.h"

#include "qk_request_.h"

#include <cstring>
#include <cwchar>
#include <utility>

namespace qk {

namespace {

using request_detail::BadArgument;
using request_detail::CheckList;

template <class T>
uint8_t* PutAt(uint8_t* p, const T& v)
{
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}

uint8_t* PutArrayHead(uint8_t* p, int32_t count)
{
    p = PutAt(p, static_cast<int32_t>(DPK_ARRAY));
    return PutAt(p, count);
}

constexpr size_t kArrayHead = 8;

// Per kind of entry: its byte-form size, whether a row is missing, its byte form
// and its owning value.
template <class Entry> struct Form;

template <> struct Form<ColorEntry>
{
    static constexpr size_t kSize = kArrayHead + 3 * 8;
    static bool Missing(const int* c) { return !c; }
    static uint8_t* Write(uint8_t* p, const int* c)
    {
        const int32_t color[8] = {DPK_ARRAY, 3, DPK_INT32, c[0], DPK_INT32, c[1], DPK_INT32, c[2]};
        return PutAt(p, color);
    }
    static DataPackValue Value(const int* c)
    {
        DataPackValue color = DataPackValue::MakeArray(3);
        for (int k = 0; k < 3; ++k)
            color.array.data[k] = DataPackValue::FromInt32(c[k]);
        return color;
    }
};

template <> struct Form<PointEntry>
{
    static constexpr size_t kSize = 4 + 3 * 8;
    static bool Missing(const double* v) { return !v; }
    static uint8_t* Write(uint8_t* p, const double* v)
    {
        p = PutAt(p, static_cast<int32_t>(DPK_VECTOR3));
        std::memcpy(p, v, 3 * sizeof(double));
        return p + 3 * sizeof(double);
    }
    static DataPackValue Value(const double* v) { return DataPackValue::FromVector3(request_detail::VectorOf(v)); }
};

template <> struct Form<IntEntry>
{
    static constexpr size_t kSize = 8;
    static bool Missing(int) { return false; }
    static uint8_t* Write(uint8_t* p, int v)
    {
        const int32_t value[2] = {DPK_INT32, v};
        return PutAt(p, value);
    }
    static DataPackValue Value(int v) { return DataPackValue::FromInt32(v); }
};

} // namespace

// ---- colours, points and integers ----

template <class Entry>
RowList<Entry>::RowList(const Row* rows, int count) : m_rows(rows), m_count(count)
{
    CheckList(rows, count);
    for (int i = 0; i < count; ++i)
        if (Form<Entry>::Missing(rows[i]))
            throw BadArgument();
}

template <class Entry>
size_t RowList<Entry>::SerializedSize() const
{
    return kArrayHead + static_cast<size_t>(m_count) * Form<Entry>::kSize;
}

template <class Entry>
uint8_t* RowList<Entry>::Write(uint8_t* p) const
{
    p = PutArrayHead(p, m_count);
    for (int32_t i = 0; i < m_count; ++i)
        p = Form<Entry>::Write(p, m_rows[i]);
    return p;
}

template <class Entry>
DataPackValue RowList<Entry>::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        out.array.data[i] = Form<Entry>::Value(m_rows[i]);
    return out;
}

template class RowList<ColorEntry>;
template class RowList<PointEntry>;
template class RowList<IntEntry>;

// ---- point lists ----

PointRowLists::PointRowLists(const double* const* const* lists, const int* counts, int count)
{
    CheckList(lists, count);
    CheckList(counts, count);
    m_lists.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        m_lists.emplace_back(lists[i], counts[i]);
}

size_t PointRowLists::SerializedSize() const
{
    size_t n = kArrayHead;
    for (const PointRows& l : m_lists)
        n += l.SerializedSize();
    return n;
}

uint8_t* PointRowLists::Write(uint8_t* p) const
{
    p = PutArrayHead(p, static_cast<int32_t>(m_lists.size()));
    for (const PointRows& l : m_lists)
        p = l.Write(p);
    return p;
}

DataPackValue PointRowLists::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(static_cast<int32_t>(m_lists.size()));
    for (size_t i = 0; i < m_lists.size(); ++i)
        out.array.data[i] = m_lists[i].Materialize();
    return out;
}

// ---- texts ----

TextRows::TextRows(const char* const* texts, int count) : m_count(request_detail::Count(count))
{
    if (!texts)
        return;
    for (int i = 0; i < count; ++i) {
        const std::wstring t = request_detail::Text(texts[i]);
        m_units.insert(m_units.end(), t.c_str(), t.c_str() + t.size() + 1);
    }
}

// A text ends at its first terminator: the converter makes none inside a text.
size_t TextRows::SerializedSize() const
{
    if (m_units.empty())
        return kArrayHead + static_cast<size_t>(m_count) * (4 + 2);
    return kArrayHead + static_cast<size_t>(m_count) * 4 + 2 * m_units.size();
}

uint8_t* TextRows::Write(uint8_t* p) const
{
    static_assert(sizeof(wchar_t) == 2, "the byte form carries UTF-16 code units");
    p = PutArrayHead(p, m_count);
    if (m_units.empty()) {
        const int32_t empty = DPK_STRING;
        const uint16_t terminator = 0;
        for (int32_t i = 0; i < m_count; ++i) {
            p = PutAt(p, empty);
            p = PutAt(p, terminator);
        }
        return p;
    }
    const wchar_t* s = m_units.data();
    for (int32_t i = 0; i < m_count; ++i) {
        p = PutAt(p, static_cast<int32_t>(DPK_STRING));
        const size_t n = std::wcslen(s) + 1;
        std::memcpy(p, s, 2 * n);
        p += 2 * n;
        s += n;
    }
    return p;
}

DataPackValue TextRows::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(m_count);
    const wchar_t* s = m_units.data();
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_units.empty()) {
            out.array.data[i] = DataPackValue::FromWString(std::wstring());
            continue;
        }
        const std::wstring t(s);
        s += t.size() + 1;
        out.array.data[i] = DataPackValue::FromWString(t);
    }
    return out;
}

} // namespace qk
