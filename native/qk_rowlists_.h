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

// count colours, each a row of 3 integers: an array of arrays of three int32.
class ColorRows final : public DataPackBorrowedList
{
public:
    ColorRows(const int* const* rows, int count);
    size_t SerializedSize() const override;
    uint8_t* Write(uint8_t* p) const override;
    DataPackValue Materialize() const override;

private:
    const int* const* m_rows;
    int32_t m_count;
};

// count points, each a row of 3 doubles: an array of vector3.
class PointRows final : public DataPackBorrowedList
{
public:
    PointRows(const double* const* rows, int count);
    size_t SerializedSize() const override;
    uint8_t* Write(uint8_t* p) const override;
    DataPackValue Materialize() const override;

private:
    const double* const* m_rows;
    int32_t m_count;
};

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

// count integers: an array of int32.
class IntRow final : public DataPackBorrowedList
{
public:
    IntRow(const int* values, int count);
    size_t SerializedSize() const override;
    uint8_t* Write(uint8_t* p) const override;
    DataPackValue Materialize() const override;

private:
    const int* m_values;
    int32_t m_count;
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
