// A borrowed list: written in place of an owning array, with the same bytes, and
// never kept by reference beyond the send that made it.
#include "DataPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// An int32 list over a vector it does not own; counts its writes.
class IntList final : public DataPackBorrowedList
{
public:
    explicit IntList(const std::vector<int32_t>& values) : m_values(values) {}
    size_t SerializedSize() const override { return 8 + 8 * m_values.size(); }
    uint8_t* Write(uint8_t* p) const override
    {
        ++writes;
        const DataPackValue owned = Materialize();
        std::vector<uint8_t> bytes(owned.SerializedSize());
        uint8_t* q = bytes.data();
        owned.Serialize(q);
        std::memcpy(p, bytes.data(), bytes.size());
        return p + bytes.size();
    }
    DataPackValue Materialize() const override { return DataPackValue::FromInt32Array(m_values); }

    mutable int writes = 0;

private:
    const std::vector<int32_t>& m_values;
};

std::vector<uint8_t> BytesOf(const DataPackValue& v)
{
    std::vector<uint8_t> bytes(v.SerializedSize());
    uint8_t* p = bytes.data();
    v.Serialize(p);
    EXPECT_EQ(p, bytes.data() + bytes.size());
    return bytes;
}

} // namespace

TEST(DataPackBorrow, WritesTheSameBytesAsTheOwningArrayAtAnyDepth)
{
    for (const std::vector<int32_t>& values : {std::vector<int32_t>{}, {7}, {1, -2, 0x7FFFFFFF}}) {
        IntList list(values);
        DataPack borrowed, owned;
        borrowed.Set(L"List", DataPackValue::Borrow(list));
        owned.Set(L"List", DataPackValue::FromInt32Array(values));
        // Also as an element of an owning array, between plain elements.
        DataPackValue outerB = DataPackValue::MakeArray(3), outerO = DataPackValue::MakeArray(3);
        outerB.array.data[0] = DataPackValue::FromInt32(1);
        outerB.array.data[1] = DataPackValue::Borrow(list);
        outerB.array.data[2] = DataPackValue::FromVector3({1, 2, 3, true});
        outerO.array.data[0] = DataPackValue::FromInt32(1);
        outerO.array.data[1] = DataPackValue::FromInt32Array(values);
        outerO.array.data[2] = DataPackValue::FromVector3({1, 2, 3, true});
        borrowed.Set(L"Nested", std::move(outerB));
        owned.Set(L"Nested", std::move(outerO));

        EXPECT_EQ(borrowed.SerializedSize(), owned.SerializedSize()) << values.size();
        EXPECT_EQ(borrowed.Serialize(), owned.Serialize()) << values.size();
        EXPECT_EQ(list.writes, 2);
    }
}

TEST(DataPackBorrow, ACopyOwnsItsEntriesAndOutlivesTheRows)
{
    std::vector<uint8_t> expected;
    DataPack copy;
    DataPackValue copiedValue;
    {
        std::vector<int32_t> values = {4, 5, 6};
        IntList list(values);
        DataPack request;
        request.Set(L"List", DataPackValue::Borrow(list));
        expected = request.Serialize();
        copy = request;
        copiedValue = request.at(L"List");
        // The getters read it like the array it stands for.
        EXPECT_EQ(request.Get(L"List").GetInt32Array(), values);
        values.assign(3, -1);   // the rows change (or go) once the send is over
    }
    EXPECT_EQ(copy.at(L"List").tag, DPK_ARRAY);
    EXPECT_EQ(copiedValue.tag, DPK_ARRAY);
    EXPECT_EQ(copy.Serialize(), expected);
    EXPECT_EQ(copiedValue.GetInt32Array(), (std::vector<int32_t>{4, 5, 6}));
}

// The borrowed tag read from another process refers to nothing: it stays an
// unknown kind of four bytes, written back as it came.
TEST(DataPackBorrow, TheTagFromTheWireIsAnUnknownKind)
{
    std::vector<uint8_t> bytes(4);
    const int32_t tag = kDataPackBorrowedTag;
    std::memcpy(bytes.data(), &tag, 4);
    const uint8_t* p = bytes.data();
    DataPackValue v;
    v.Deserialize(p, bytes.data() + bytes.size());
    EXPECT_EQ(v.tag, kDataPackBorrowedTag);
    EXPECT_EQ(BytesOf(v), bytes);
    const DataPackValue copy = v;
    EXPECT_EQ(BytesOf(copy), bytes);
    EXPECT_THROW(v.GetInt32Array(), kpc::KPCException);
}
