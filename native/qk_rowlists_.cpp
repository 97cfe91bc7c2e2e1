/*
 * Writes the highlight requests' large lists straight from the caller's rows into the byte form,
 * or builds them as values on request. Each Form specialization gives one entry kind its byte
 * size, its missing-row test, its byte writer and its value builder, and RowList applies these to
 * every row. PointRowLists holds one point RowList per polyline and adds one array head around
 * them. TextRows converts its texts once, in its constructor, and later walks the buffer it
 * filled. In every list SerializedSize counts exactly the bytes that Write puts, from the same
 * count.
 */
#include "qk_rowlists_.h"

#include "DataPackForm.h"
#include "qk_request_.h"

#include <cstring>
#include <cwchar>
#include <utility>

namespace qk {

namespace {

using request_detail::BadArgument;
using request_detail::CheckList;
using namespace datapack_form;

// Per kind of entry: its byte-form size, whether a row is missing, its byte form
// and its owning value.
template <class Entry> struct Form;

template <> struct Form<ColorEntry>
{
    // Must match what Write puts: one array head of 3, then three int32 values.
    static constexpr size_t kSize = kArrayHeadSize + 3 * kInt32Size;
    // Only a null row is missing; a row's three integers are read without further checks.
    static bool Missing(const int* c) { return !c; }
    static uint8_t* Write(uint8_t* p, const int* c)
    {
        p = PutArrayHead(p, 3);
        p = PutInt32(p, c[0]);
        p = PutInt32(p, c[1]);
        return PutInt32(p, c[2]);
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
    static constexpr size_t kSize = kVector3Size;
    static bool Missing(const double* v) { return !v; }
    static uint8_t* Write(uint8_t* p, const double* v) { return PutVector3(p, v[0], v[1], v[2]); }
    static DataPackValue Value(const double* v) { return DataPackValue::FromVector3(request_detail::VectorOf(v)); }
};

template <> struct Form<IntEntry>
{
    static constexpr size_t kSize = kInt32Size;
    // Integer rows are values, not pointers, so no row can be missing.
    static bool Missing(int) { return false; }
    static uint8_t* Write(uint8_t* p, int v) { return PutInt32(p, v); }
    static DataPackValue Value(int v) { return DataPackValue::FromInt32(v); }
};

} // namespace

// ---- colours, points and integers ----

template <class Entry>
RowList<Entry>::RowList(const Row* rows, int count) : m_rows(rows), m_count(count)
{
    // CheckList throws on a negative count, or on null rows with a positive count; null rows with
    // count 0 pass and the loop never runs.
    CheckList(rows, count);
    for (int i = 0; i < count; ++i)
        if (Form<Entry>::Missing(rows[i]))
            throw BadArgument();
}

template <class Entry>
size_t RowList<Entry>::SerializedSize() const
{
    // For example, 4 colours take one head plus 4 × (head + 3 int32).
    return kArrayHeadSize + static_cast<size_t>(m_count) * Form<Entry>::kSize;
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

// Explicit instantiations, since the member templates are defined only in this file; these three
// entry kinds are the ones that link.
template class RowList<ColorEntry>;
template class RowList<PointEntry>;
template class RowList<IntEntry>;

// ---- point lists ----

PointRowLists::PointRowLists(const double* const* const* lists, const int* counts, int count)
{
    // Both arrays are checked before either is read; null arrays with count 0 pass.
    CheckList(lists, count);
    CheckList(counts, count);
    m_lists.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        m_lists.emplace_back(lists[i], counts[i]);
}

size_t PointRowLists::SerializedSize() const
{
    // The outer array head plus each polyline's own head and points.
    size_t n = kArrayHeadSize;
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
    // A null list keeps its count but no units; Write and Materialize then give count empty
    // strings.
    if (!texts)
        return;
    for (int i = 0; i < count; ++i) {
        // A null entry throws BadArgument, so a missing text is found before the send.
        const std::wstring t = request_detail::Text(texts[i]);
        // The terminator is copied too; Write and Materialize split the buffer at it.
        m_units.insert(m_units.end(), t.c_str(), t.c_str() + t.size() + 1);
    }
}

// A text ends at its first terminator: the converter makes none inside a text.
size_t TextRows::SerializedSize() const
{
    if (m_units.empty())
        return kArrayHeadSize + static_cast<size_t>(m_count) * TextSize(0);
    // Each text costs an empty text's size plus 2 bytes per unit; units minus count is the number
    // of non-terminator units. For "a" and "bc": 5 units, count 2, so 2 × TextSize(0) + 6.
    return kArrayHeadSize + static_cast<size_t>(m_count) * TextSize(0) + 2 * (m_units.size() - static_cast<size_t>(m_count));
}

uint8_t* TextRows::Write(uint8_t* p) const
{
    p = PutArrayHead(p, m_count);
    if (m_units.empty()) {
        for (int32_t i = 0; i < m_count; ++i)
            p = PutText(p, L"", 0);
        return p;
    }
    const wchar_t* s = m_units.data();
    for (int32_t i = 0; i < m_count; ++i) {
        // n excludes the terminator; stepping n + 1 lands on the next text.
        const size_t n = std::wcslen(s);
        p = PutText(p, s, n);
        s += n + 1;
    }
    return p;
}

DataPackValue TextRows::Materialize() const
{
    DataPackValue out = DataPackValue::MakeArray(m_count);
    const wchar_t* s = m_units.data();
    for (int32_t i = 0; i < m_count; ++i) {
        // A null list has no buffer to walk, so every entry is an empty string.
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
