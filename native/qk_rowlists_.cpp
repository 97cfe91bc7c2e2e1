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

template <class T>
void CheckRows(const T* const* rows, int count)
{
    CheckList(rows, count);
    for (int i = 0; i < count; ++i)
        if (!rows[i])
            throw BadArgument();
}

constexpr size_t kArrayHead = 8;
constexpr size_t kColor = kArrayHead + 3 * 8;
constexpr size_t kPoint = 4 + 3 * 8;
constexpr size_t kInt = 8;

} // namespace

// ---- colours ----

ColorRows::ColorRows(const int* const* rows, int count) : m_rows(rows), m_count(count)
{
    CheckRows(rows, count);
}

size_t ColorRows::SerializedSize() const
{
    return kArrayHead + static_cast<size_t>(m_count) * kColor;
}

uint8_t* ColorRows::Write(uint8_t* p) const
{
    p = PutArrayHead(p, m_count);
    for (int32_t i = 0; i < m_count; ++i) {
        const int* c = m_rows[i];
        const int32_t color[8] = {DPK_ARRAY, 3, DPK_INT32, c[0], DPK_INT32, c[1], DPK_INT32, c[2]};
        p = PutAt(p, color);
    }
    return p;
}

DataPackValue ColorRows::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(m_count);
    for (int32_t i = 0; i < m_count; ++i) {
        DataPackValue color = DataPackValue::MakeArray(3);
        for (int k = 0; k < 3; ++k)
            color.array.data[k] = DataPackValue::FromInt32(m_rows[i][k]);
        out.array.data[i] = std::move(color);
    }
    return out;
}

// ---- points ----

PointRows::PointRows(const double* const* rows, int count) : m_rows(rows), m_count(count)
{
    CheckRows(rows, count);
}

size_t PointRows::SerializedSize() const
{
    return kArrayHead + static_cast<size_t>(m_count) * kPoint;
}

uint8_t* PointRows::Write(uint8_t* p) const
{
    p = PutArrayHead(p, m_count);
    for (int32_t i = 0; i < m_count; ++i) {
        p = PutAt(p, static_cast<int32_t>(DPK_VECTOR3));
        std::memcpy(p, m_rows[i], 3 * sizeof(double));
        p += 3 * sizeof(double);
    }
    return p;
}

DataPackValue PointRows::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        out.array.data[i] = DataPackValue::FromVector3(request_detail::VectorOf(m_rows[i]));
    return out;
}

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

// ---- integers ----

IntRow::IntRow(const int* values, int count) : m_values(values), m_count(count)
{
    CheckList(values, count);
}

size_t IntRow::SerializedSize() const
{
    return kArrayHead + static_cast<size_t>(m_count) * kInt;
}

uint8_t* IntRow::Write(uint8_t* p) const
{
    p = PutArrayHead(p, m_count);
    for (int32_t i = 0; i < m_count; ++i) {
        const int32_t v[2] = {DPK_INT32, m_values[i]};
        p = PutAt(p, v);
    }
    return p;
}

DataPackValue IntRow::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(m_count);
    for (int32_t i = 0; i < m_count; ++i)
        out.array.data[i] = DataPackValue::FromInt32(m_values[i]);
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
