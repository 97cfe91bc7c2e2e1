#pragma once
// The large lists of the highlight requests, written into the request's byte form
// straight from the caller's rows: no value per entry is built on the way. Each
// list checks its rows when it is made (a missing row is a bad argument, thrown
// before anything is sent) and refers to the caller's memory afterwards, so it
// lives on the stack of the call that sends it and goes into the request only
// through DataPackValue::Borrow.
#include "DataPack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qk {

// The kinds of entry a row list holds; the .cpp gives each its byte form.
struct ColorEntry { using Row = const int*; };      // a colour of 3 integers: an array of three int32
struct PointEntry { using Row = const double*; };   // a point of 3 doubles: a vector3
struct IntEntry { using Row = int; };               // an int32

// count entries made from rows[0 .. count), as an array.
template <class Entry>
class RowList final : public DataPackBorrowedList
{
public:
    using Row = typename Entry::Row;
    RowList(const Row* rows, int count);
    size_t SerializedSize() const override;
    uint8_t* Write(uint8_t* p) const override;
    DataPackValue Materialize() const override;

private:
    const Row* m_rows;
    int32_t m_count;
};

using ColorRows = RowList<ColorEntry>;
using PointRows = RowList<PointEntry>;
using IntRow = RowList<IntEntry>;

// count point lists, list i of counts[i] rows: an array of arrays of vector3.
class PointRowLists final : public DataPackBorrowedList
{
public:
    PointRowLists(const double* const* const* lists, const int* counts, int count);
    size_t SerializedSize() const override;
    uint8_t* Write(uint8_t* p) const override;
    DataPackValue Materialize() const override;

private:
    std::vector<PointRows> m_lists;
};

// count UTF-8 texts, or count empty ones for a null list: an array of strings.
// The texts are converted once, when the list is made, into one buffer.
class TextRows final : public DataPackBorrowedList
{
public:
    TextRows(const char* const* texts, int count);
    size_t SerializedSize() const override;
    uint8_t* Write(uint8_t* p) const override;
    DataPackValue Materialize() const override;

private:
    int32_t m_count;
    std::vector<wchar_t> m_units;   // each text with its terminator, one after another; empty for a null list
};

} // namespace qk
