/*
 * Checks the byte form and the value rules of DataPack and DataPackValue with GoogleTest. Most
 * tests build a pack through Set and the From factories, push it through Serialize and
 * Deserialize, and compare values or exact bytes. Hand-made inputs come from the Bytes builder, so
 * malformed and peer-specific forms can be fed to the reader. CodeOf turns a thrown KPCException
 * into its code, so each refusal is checked by number. The counter g_allocatedBytes lets one test
 * bound what a parse allocates, and the last tests follow payloads through copies, moves, clears
 * and threads.
 */
#include "DataPack.h"
#include "DataPackLists.h"

#include "CountingAllocator.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

namespace {

using ColorsForTest = std::vector<std::vector<int32_t>>;

// Little builder for hand-made byte forms.
struct Bytes
{
    // Grows in append order; tests take the finished form from .b after chaining the appenders.
    std::vector<uint8_t> b;
    // Appends the four bytes of v in host order, which on Windows is little-endian, the layout the
    // literal byte checks below expect.
    Bytes& i32(int32_t v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), p, p + 4);
        return *this;
    }
    Bytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Each wchar_t is written as a 16-bit code unit, low byte first, so L"k" takes 4 + 2 + 2 = 8
    // bytes.
    Bytes& text(const std::wstring& s)  // tag, code units, terminator
    {
        i32(8);
        for (wchar_t c : s) {
            b.push_back(static_cast<uint8_t>(c & 0xFF));
            b.push_back(static_cast<uint8_t>(c >> 8));
        }
        b.push_back(0);
        b.push_back(0);
        return *this;
    }
    // An array of count 2 is the shape of one key/value entry; the key and the value must be
    // appended after it.
    Bytes& pairHeader() { return i32(10).i32(2); }
};

// Returns the code of a KPCException thrown by f, or -1 if f returns normally, so an expected 0 is
// never met by a call that does not throw. Every refusal here is expected to carry an empty
// message.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const kpc::KPCException& e) {
        EXPECT_TRUE(e.message.empty());
        return e.code;
    }
    return -1;
}

// Serializes in and parses the bytes into a fresh pack, so the result shares no storage with the
// input.
DataPack RoundTrip(const DataPack& in)
{
    DataPack out;
    out.Deserialize(in.Serialize());
    return out;
}

} // namespace

// Size worked out: outer header 8, entry header 8, L"$Command" 4 + 8*2 + 2 = 22, L"ClearDocument"
// 4 + 13*2 + 2 = 32, total 70. SerializedSize must agree with what Serialize writes.
TEST(DataPackBytes, WorkedExampleIsExact)
{
    DataPack p;
    p.Set(L"$Command", DataPackValue::FromWString(L"ClearDocument"));
    const std::vector<uint8_t> bytes = p.Serialize();
    ASSERT_EQ(70u, bytes.size());
    ASSERT_EQ(70u, p.SerializedSize());
    const std::vector<uint8_t> expected =
        Bytes().i32(10).i32(1).pairHeader().text(L"$Command").text(L"ClearDocument").b;
    EXPECT_EQ(expected, bytes);
    // Spells the leading bytes out literally, so this check does not rest on the Bytes builder and
    // pins the little-endian integers and the low-byte-first code unit.
    const uint8_t head[] = {0x0A, 0, 0, 0, 1, 0, 0, 0, 0x0A, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0, 0x24, 0};
    EXPECT_EQ(0, std::memcmp(head, bytes.data(), sizeof(head)));
}

// An empty pack and an empty array write the same 8 bytes (array tag, count 0), so an empty array
// read back is a plain array value of no elements.
TEST(DataPackBytes, EmptyPackAndEmptyArray)
{
    const std::vector<uint8_t> empty8 = {0x0A, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(empty8, DataPack().Serialize());
    DataPackValue arr = DataPackValue::FromInt32Array({});
    std::vector<uint8_t> buf(arr.SerializedSize());
    uint8_t* pos = buf.data();
    arr.Serialize(pos);
    EXPECT_EQ(empty8, buf);
    DataPackValue back;
    const uint8_t* rp = buf.data();
    back.Deserialize(rp, buf.data() + buf.size());
    EXPECT_EQ(DPK_ARRAY, back.tag);
    EXPECT_TRUE(back.GetInt32Array().empty());
}

// Each size is a 4-byte tag plus payload: bool 1 byte, int32 4, int64 and double 8, vector three
// 8-byte numbers (4 + 24 = 28, so the valid flag is not written), matrix 4 + 16*8, L"abc" 4 + 3*2
// + 2, blob 4 + count 4 + 3, int32 array 4 + 4 + 2*8.
TEST(DataPackBytes, ValueSizes)
{
    struct Row
    {
        DataPackValue v;
        size_t size;
    } rows[] = {
        {DataPackValue(), 4},
        {DataPackValue::FromBool(true), 5},
        {DataPackValue::FromInt32(-3), 8},
        {DataPackValue::FromInt64(1LL << 40), 12},
        {DataPackValue::FromDouble(0.5), 12},
        {DataPackValue::FromVector3({1, 2, 3, true}), 28},
        {DataPackValue::FromMatrix4(DataPackMatrix4()), 132},
        {DataPackValue::FromWString(L"abc"), 12},
        {DataPackValue::FromWString(std::wstring(L"ab\0cd", 5)), 10},
        {DataPackValue::FromBlob("xyz", 3), 11},
        {DataPackValue::FromInt32Array({1, 2}), 24},
    };
    // The text with an embedded null sizes as L"ab" (4 + 2*2 + 2 = 10), since the form ends at the
    // first null. Serialize must advance pos by exactly the reported size, or the next value in a
    // shared buffer would be misplaced.
    for (const Row& r : rows) {
        EXPECT_EQ(r.size, r.v.SerializedSize()) << "tag " << r.v.tag;
        std::vector<uint8_t> buf(r.size);
        uint8_t* pos = buf.data();
        r.v.Serialize(pos);
        EXPECT_EQ(buf.data() + r.size, pos) << "tag " << r.v.tag;
    }
}

// One value of each kind, empty inner lists and a nested pack; the last check requires the parsed
// pack to write the very same bytes as the original.
TEST(DataPackBytes, EveryKindRoundTrips)
{
    DataPackMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = i * 1.5;
    DataPack p;
    p.Set(L"b", DataPackValue::FromBool(true));
    p.Set(L"i", DataPackValue::FromInt32(-7));
    p.Set(L"l", DataPackValue::FromInt64(-(1LL << 50)));
    p.Set(L"d", DataPackValue::FromDouble(3.25));
    p.Set(L"v", DataPackValue::FromVector3({1, -2, 3.5, true}));
    p.Set(L"m", DataPackValue::FromMatrix4(m));
    p.Set(L"s", DataPackValue::FromWString(L"h\u00E9llo \u4E16"));
    p.Set(L"x", DataPackValue::FromBlob("\0\1\2", 3));
    p.Set(L"ids", DataPackValue::FromWStringArray({L"a", L"", L"c"}));
    p.Set(L"cols", DataPackValue::FromInt32ArrayArray({{255, 0, 0}, {}, {1, 2, 3, 4}}));
    p.Set(L"lines", DataPackValue::FromVector3ArrayArray({{{0, 0, 0, true}, {1, 1, 1, true}}, {}}));
    p.Set(L"pts", DataPackValue::FromVector3Array({{9, 8, 7, true}}));
    DataPack inner;
    inner.Set(L"k", DataPackValue::FromInt32(1));
    p.Set(L"nested", DataPackValue::FromDataPack(inner));

    const DataPack q = RoundTrip(p);
    ASSERT_EQ(p.size(), q.size());
    EXPECT_TRUE(q.Get(L"b").GetBool());
    EXPECT_EQ(-7, q.Get(L"i").GetInt32());
    EXPECT_EQ(-(1LL << 50), q.Get(L"l").GetInt64());
    EXPECT_EQ(3.25, q.Get(L"d").GetDouble());
    const DataPackVector3 v = q.Get(L"v").GetVector3();
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(-2, v.y);
    const DataPackMatrix4 mm = q.Get(L"m").GetMatrix4();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i * 1.5, mm.m[i]);
    EXPECT_EQ(L"h\u00E9llo \u4E16", q.Get(L"s").GetWString());
    const DataPackValue& blob = q.Get(L"x");
    ASSERT_EQ(DPK_BLOB, blob.tag);
    ASSERT_EQ(3, blob.blob.count);
    EXPECT_EQ(0, std::memcmp(blob.blob.data, "\0\1\2", 3));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"", L"c"}), q.Get(L"ids").GetWStringArray());
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{255, 0, 0}, {}, {1, 2, 3, 4}}), q.Get(L"cols").GetInt32ArrayArray());
    const auto lines = q.Get(L"lines").GetArrayArray();
    ASSERT_EQ(2u, lines.size());
    ASSERT_EQ(2u, lines[0].size());
    EXPECT_TRUE(lines[0][1].valid);
    EXPECT_EQ(1, lines[0][1].z);
    EXPECT_TRUE(lines[1].empty());
    EXPECT_EQ(7, q.Get(L"pts").GetVector3Array().at(0).z);
    EXPECT_EQ(p.Serialize(), q.Serialize());
}

// Keys compare by unsigned 16-bit code unit: '$' before capitals, capitals before lowercase, '~'
// before U+00E9, and "Color" before "Colors" as its prefix. Iteration follows this order, not
// insertion order.
TEST(DataPackKeys, OrderByUnsignedCodeUnits)
{
    DataPack p;
    for (const wchar_t* k : {L"Camera", L"$HandlerReturnCode", L"ElemIDs", L"$Command", L"Colors", L"Color",
                             L"b", L"Z", L"\u00E9", L"~"})
        p.Set(k, DataPackValue::FromInt32(0));
    std::vector<std::wstring> keys;
    for (const auto& e : p)
        keys.push_back(e.first);
    const std::vector<std::wstring> expected = {L"$Command", L"$HandlerReturnCode", L"Camera", L"Color", L"Colors",
                                                L"ElemIDs", L"Z", L"b", L"~", L"\u00E9"};
    EXPECT_EQ(expected, keys);
    // Keys above U+7FFF still sort after ASCII (unsigned comparison).
    EXPECT_TRUE(DataPackKeyLess()(L"z", L"\uFF01"));
}

// Get without a default throws code 2 for a missing key; with a default, the default is returned
// only when the key is absent.
TEST(DataPackGet, DefaultsAndKinds)
{
    DataPack p;
    p.Set(L"Name", DataPackValue::FromWString(L"x"));
    EXPECT_EQ(0, p.Get(L"Missing", DataPackValue::FromInt32(0)).GetInt32());
    EXPECT_EQ(2, CodeOf([&] { p.Get(L"Missing"); }));
    // A present key of the wrong kind is not replaced by the default.
    EXPECT_EQ(0, CodeOf([&] { p.Get(L"Name", DataPackValue::FromInt32(5)).GetInt32(); }));
    EXPECT_EQ(L"x", p.Get(L"Name", DataPackValue::FromInt32(5)).GetWString());
}

// Each typed getter throws code 0 on a value of another kind and leaves the value readable
// afterwards.
TEST(DataPackValueGetters, MismatchThrowsCodeZeroAndChangesNothing)
{
    const DataPackValue s = DataPackValue::FromWString(L"t");
    const std::vector<std::function<void()>> calls = {
        [&] { s.GetBool(); },         [&] { s.GetInt32(); },         [&] { s.GetInt64(); },
        [&] { s.GetDouble(); },       [&] { s.GetVector3(); },       [&] { s.GetMatrix4(); },
        [&] { s.GetWStringArray(); }, [&] { s.GetInt32Array(); },    [&] { s.GetVector3Array(); },
        [&] { s.GetInt32ArrayArray(); }, [&] { s.GetArrayArray(); },
    };
    for (const auto& c : calls)
        EXPECT_EQ(0, CodeOf(c));
    EXPECT_EQ(L"t", s.GetWString());
    EXPECT_EQ(0, CodeOf([] { DataPackValue::FromInt32(1).GetWString(); }));

    // An array reads as a text list only if every element is text, so the int32 second element
    // makes both list getters refuse; an empty array passes any element getter.
    DataPackValue mixed = DataPackValue::MakeArray(2);
    mixed.array.data[0] = DataPackValue::FromWString(L"a");
    mixed.array.data[1] = DataPackValue::FromInt32(2);
    EXPECT_EQ(0, CodeOf([&] { mixed.GetWStringArray(); }));
    EXPECT_EQ(0, CodeOf([&] { mixed.GetWStringList(); }));
    EXPECT_EQ(0, CodeOf([&] { s.GetWStringList(); }));
    EXPECT_TRUE(DataPackValue::MakeArray(0).GetWStringArray().empty());
    EXPECT_TRUE(DataPackValue::MakeArray(0).GetWStringList().empty());
    EXPECT_EQ((std::list<std::wstring>{L"x", L"y"}), DataPackValue::FromWStringArray({L"x", L"y"}).GetWStringList());
}

// A list read into one that already holds entries, longer or shorter, comes
// out exactly as the getter's, and the entries it overwrites keep their storage.
TEST(DataPackValueGetters, ReadingIntoAListWithEntriesGivesTheGettersList)
{
    const ColorsForTest longer = {{1, 2, 3}, {4, 5, 6, 7}, {8}, {}};
    const ColorsForTest shorter = {{9, 9}, {}};
    const ColorsForTest none = {};
    std::vector<std::vector<int32_t>> kept;
    // The order shorter, longer, shorter, none, longer makes the target grow, shrink and empty out
    // between reads.
    for (const ColorsForTest* colors : {&shorter, &longer, &shorter, &none, &longer}) {
        const DataPackValue v = DataPackValue::FromInt32ArrayArray(*colors);
        ReadListInto(v, kept);
        EXPECT_EQ(*colors, kept);
    }
    // kept[0] holds three ints at this point, so reading three more must reuse its buffer rather
    // than replace it.
    const int32_t* firstStorage = kept[0].data();
    ReadListInto(DataPackValue::FromInt32ArrayArray({{5, 5, 5}}), kept);
    EXPECT_EQ(firstStorage, kept[0].data());

    // The first entry is long enough to need its own storage, and the list is cut from three
    // entries to two.
    std::vector<std::wstring> texts = {L"a long text beyond the short form", L"b", L"c"};
    ReadListInto(DataPackValue::FromWStringArray({L"x", L""}), texts);
    EXPECT_EQ((std::vector<std::wstring>{L"x", L""}), texts);

    // Every row starts with four default vectors, so the read must shrink both the outer list and
    // the kept row.
    std::vector<std::vector<DataPackVector3>> lines(3, std::vector<DataPackVector3>(4));
    ReadListInto(DataPackValue::FromVector3ArrayArray({{{1, 2, 3, true}}}), lines);
    ASSERT_EQ(1u, lines.size());
    ASSERT_EQ(1u, lines[0].size());
    EXPECT_EQ(3.0, lines[0][0].z);

    // Another kind, of the list or of one entry, is refused as the getters refuse it.
    DataPackValue mixed = DataPackValue::MakeArray(2);
    mixed.array.data[0] = DataPackValue::FromInt32Array({1});
    mixed.array.data[1] = DataPackValue::FromWString(L"a");
    EXPECT_EQ(0, CodeOf([&] { ReadListInto(mixed, kept); }));
    EXPECT_EQ(0, CodeOf([&] { ReadListInto(DataPackValue::FromInt32(1), kept); }));
    std::vector<int32_t> ints = {1, 2};
    // An int32 list target refuses a text array in the same way.
    EXPECT_EQ(0, CodeOf([&] { ReadListInto(DataPackValue::FromWStringArray({L"1"}), ints); }));
}

// Self-assignment and assignment from an element of the value's own array must take the source
// before the old payload is released, or c and nested would end up reading released elements.
TEST(DataPackValueLife, CopiesAreDeepAndSelfSafe)
{
    DataPackValue a = DataPackValue::FromWStringArray({L"one", L"two"});
    a = a;
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two"}), a.GetWStringArray());
    // The copy must outlive the deletion of its source, so it has to hold its own elements.
    DataPackValue* b = new DataPackValue(a);
    DataPackValue c;
    c = *b;
    delete b;
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two"}), c.GetWStringArray());
    // Assigning a value from one of its own elements.
    c = c.array.data[1];
    EXPECT_EQ(L"two", c.GetWString());
    DataPackValue nested = DataPackValue::FromInt32ArrayArray({{1, 2}});
    nested = nested.array.data[0];
    EXPECT_EQ((std::vector<int32_t>{1, 2}), nested.GetInt32Array());
}

// Moving into Set replaces the earlier int32 under the same key, leaves the moved-from value empty
// and keeps its element storage in the pack.
TEST(DataPackValueLife, SetTakesAValueGivenAwayWithoutCopying)
{
    DataPackValue list = DataPackValue::FromInt32ArrayArray({{1, 2, 3}, {4, 5, 6}});
    const DataPackValue* elements = list.array.data;
    DataPack p;
    p.Set(L"Colors", DataPackValue::FromInt32(0));
    p.Set(L"Colors", std::move(list));
    EXPECT_EQ(DPK_EMPTY, list.tag);
    EXPECT_EQ(elements, p.Get(L"Colors").array.data);   // the same payload, not a copy
    EXPECT_EQ((std::vector<std::vector<int32_t>>{{1, 2, 3}, {4, 5, 6}}), p.Get(L"Colors").GetInt32ArrayArray());
}

// A default matrix is the identity: i % 5 == 0 picks indices 0, 5, 10 and 15, the diagonal of a
// 4x4 array stored row after row.
TEST(DataPackValueLife, MatrixAndStringDetails)
{
    DataPackMatrix4 id;
    EXPECT_TRUE(id.valid);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, id.m[i]);
    DataPackMatrix4 invalid;
    invalid.valid = false;
    invalid.m[3] = 42;
    // The valid flag is not carried by the byte form or the value, so an invalid matrix comes back
    // valid with its numbers intact.
    const DataPackMatrix4 back = DataPackValue::FromMatrix4(invalid).GetMatrix4();
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(42, back.m[3]);
    EXPECT_EQ(L"ab", DataPackValue::FromWString(std::wstring(L"ab\0cd", 5)).GetWString());
}

TEST(DataPackRead, PeerQuirksAreKept)
{
    // Two entries of one key: the first wins; entries out of order come back sorted;
    // a bool byte 2 stays 2 and is true; an unknown tag inside an array takes 4 bytes.
    Bytes b;
    // The header claims four entries, but two share key k, so the pack ends up holding three.
    b.i32(10).i32(4);
    b.pairHeader().text(L"k").i32(2).i32(1);
    b.pairHeader().text(L"k").i32(2).i32(2);
    b.pairHeader().text(L"a").i32(1).u8(2);
    // An array of three: tag 11 with no payload, int32 5 under tag 2, then tag 4 with four bytes;
    // neither the unknown tag nor tag 4 reads as int32.
    const Bytes arrBytes = Bytes().i32(10).i32(3).i32(11).i32(2).i32(5).i32(4).i32(0x7FC00001);
    b.pairHeader().text(L"arr");
    b.b.insert(b.b.end(), arrBytes.b.begin(), arrBytes.b.end());
    DataPack p;
    p.Deserialize(b.b);
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ(L"a", p.begin()->first);
    EXPECT_EQ(1, p.Get(L"k").GetInt32());
    EXPECT_EQ(2, p.Get(L"a").boolVal);
    EXPECT_TRUE(p.Get(L"a").GetBool());
    const DataPackValue& arr = p.Get(L"arr");
    ASSERT_EQ(3, arr.array.count);
    EXPECT_EQ(11, arr.array.data[0].tag);
    EXPECT_EQ(5, arr.array.data[1].GetInt32());
    EXPECT_EQ(0, CodeOf([&] { arr.array.data[0].GetInt32(); }));
    EXPECT_EQ(0, CodeOf([&] { arr.array.data[2].GetInt32(); }));
    // The unknown tag and the float (a NaN pattern) write back byte for byte.
    std::vector<uint8_t> again(arr.SerializedSize());
    uint8_t* wp = again.data();
    arr.Serialize(wp);
    EXPECT_EQ(arrBytes.b, again);
}

// Each case starts from a pack holding Keep and expects the parse to throw while leaving that pack
// untouched; only an entry array of three elements gives code 1, every other refusal gives 0.
TEST(DataPackRead, MalformedInputIsRefusedAndTargetKept)
{
    // Builds a pack whose single value under k is the given number of count-1 arrays nested in one
    // another, ending in a bare tag 0.
    auto deep = [](int levels) {
        Bytes b;
        b.i32(10).i32(1).pairHeader().text(L"k");
        for (int i = 0; i < levels; ++i)
            b.i32(10).i32(1);
        b.i32(0);
        return b.b;
    };
    // good is a complete one-entry pack and truncated drops the last byte of its int32; the cases
    // also try counts that are negative or larger than the bytes left could hold.
    const Bytes good = Bytes().i32(10).i32(1).pairHeader().text(L"k").i32(2).i32(7);
    std::vector<uint8_t> truncated = good.b;
    truncated.pop_back();

    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;
    } cases[] = {
        {"empty input", {}, 0},
        {"short tag", {0x0A, 0}, 0},
        {"outer is a string", Bytes().text(L"x").b, 0},
        {"entry not an array", Bytes().i32(10).i32(1).i32(2).i32(5).b, 0},
        {"entry of three", Bytes().i32(10).i32(1).i32(10).i32(3).text(L"k").i32(0).i32(0).b, 1},
        {"key not a string", Bytes().i32(10).i32(1).pairHeader().i32(2).i32(1).i32(0).b, 0},
        {"truncated int32", truncated, 0},
        {"string without terminator", Bytes().i32(10).i32(1).pairHeader().i32(8).u8('k').u8(0).b, 0},
        {"negative array count", Bytes().i32(10).i32(-1).b, 0},
        {"array count beyond input", Bytes().i32(10).i32(0x7FFFFFFF).b, 0},
        {"negative blob count", Bytes().i32(10).i32(1).pairHeader().text(L"k").i32(9).i32(-5).b, 0},
        {"blob count beyond input", Bytes().i32(10).i32(1).pairHeader().text(L"k").i32(9).i32(100).u8(1).b, 0},
        {"matrix cut short", Bytes().i32(10).i32(1).pairHeader().text(L"k").i32(7).i32(0).b, 0},
        {"vector cut short", Bytes().i32(10).i32(1).pairHeader().text(L"k").i32(6).i32(0).i32(0).b, 0},
        {"nesting too deep", deep(200), 0},
    };
    for (const Case& c : cases) {
        DataPack target;
        target.Set(L"Keep", DataPackValue::FromInt32(1));
        EXPECT_EQ(c.code, CodeOf([&] { target.Deserialize(c.bytes); })) << c.name;
        ASSERT_EQ(1u, target.size()) << c.name;
        EXPECT_EQ(1, target.Get(L"Keep").GetInt32()) << c.name;
    }
    // Nesting within the limit still reads.
    DataPack ok;
    // Forty levels under the key stay within the nesting limit, where two hundred do not.
    ok.Deserialize(deep(40));
    EXPECT_EQ(1u, ok.size());
}

TEST(DataPackRead, NestingLimitIsExactAndValueTargetKept)
{
    // arrays nested in one another, the innermost holding one int32
    auto nested = [](int arrays) {
        Bytes b;
        for (int i = 0; i < arrays; ++i)
            b.i32(10).i32(1);
        b.i32(2).i32(9);
        return b.b;
    };
    // nested(n) wraps int32 9 in n arrays of count 1, so kDataPackMaxDepth is the deepest input
    // accepted, and reading it must consume every byte.
    const std::vector<uint8_t> atLimit = nested(kDataPackMaxDepth);
    DataPackValue v;
    const uint8_t* pos = atLimit.data();
    v.Deserialize(pos, atLimit.data() + atLimit.size());
    EXPECT_EQ(atLimit.data() + atLimit.size(), pos);
    const DataPackValue* inner = &v;
    for (int i = 0; i < kDataPackMaxDepth; ++i)
        inner = &inner->array.data[0];
    EXPECT_EQ(9, inner->GetInt32());

    // One more level, or input cut short, throws and leaves the target as it was.
    const std::vector<uint8_t> tooDeep = nested(kDataPackMaxDepth + 1);
    // A text tag with one code unit and no two-byte terminator after it.
    const std::vector<uint8_t> cut = Bytes().i32(8).u8('a').u8(0).b;
    for (const std::vector<uint8_t>* bytes : {&tooDeep, &cut}) {
        DataPackValue target = DataPackValue::FromWString(L"kept");
        const uint8_t* p = bytes->data();
        EXPECT_EQ(0, CodeOf([&] { target.Deserialize(p, bytes->data() + bytes->size()); }));
        // A refused read leaves the caller's position where it started, not at the point of
        // failure.
        EXPECT_EQ(bytes->data(), p);
        EXPECT_EQ(L"kept", target.GetWString());
    }
}

// Reading a pack consumes one value, the 8-byte empty pack here, and leaves pos on the trailing
// int32 for the caller.
TEST(DataPackRead, StopsAfterOneValue)
{
    Bytes b = Bytes().i32(10).i32(0);
    b.i32(99);  // trailing bytes are not looked at
    DataPack p;
    const uint8_t* pos = b.b.data();
    p.Deserialize(pos, b.b.data() + b.b.size());
    EXPECT_EQ(b.b.data() + 8, pos);
    EXPECT_TRUE(p.empty());
}

TEST(DataPackRead, NestedCountsShareOneElementBudget)
{
    // Every level claims nearly all bytes of the input as its element count.
    // Checked level by level, each claim passes and is allocated before the
    // input runs out: the parse would allocate depth times the input.
    constexpr size_t kInput = 256 * 1024;
    constexpr int kLevels = 60;
    Bytes b;
    // Each claim is just under what the bytes left could hold at 4 bytes per element: (262144 -
    // 480) / 4 - 1 = 65415, so checking one count against the input alone passes at every one of
    // the 60 levels.
    const int32_t claim = static_cast<int32_t>((kInput - 8 * kLevels) / 4 - 1);
    for (int i = 0; i < kLevels; ++i)
        b.i32(10).i32(claim);
    b.b.resize(kInput, 0);

    DataPack target;
    target.Set(L"kept", DataPackValue::FromInt32(1));
    // The growth of g_allocatedBytes across the call is taken as what the refused parse allocated.
    const size_t before = g_allocatedBytes;
    EXPECT_EQ(0, CodeOf([&] { target.Deserialize(b.b); }));
    const size_t allocated = g_allocatedBytes - before;
    // The bound is 16 * 256 KiB = 4 MiB, far below 60 levels each allocating 65415 elements.
    EXPECT_LT(allocated, 16 * kInput) << "the whole parse allocates at most a few times its input";
    EXPECT_EQ(1u, target.size());

    // The budget never refuses what the bytes really hold: the widest array
    // that fits, and nested arrays that together use every byte.
    Bytes wide = Bytes().i32(10).i32(1);
    wide.pairHeader().text(L"k").i32(10).i32(1000);
    for (int i = 0; i < 1000; ++i)
        wide.i32(0);
    DataPack read;
    read.Deserialize(wide.b);
    EXPECT_EQ(1000, read.Get(L"k").array.count);
    // Fifty arrays of count 1 nested under the entry each claim a single element, which together
    // the bytes do hold.
    Bytes deep = Bytes().i32(10).i32(1);
    deep.pairHeader().text(L"k");
    for (int i = 0; i < 50; ++i)
        deep.i32(10).i32(1);
    deep.i32(0);
    read.Deserialize(deep.b);
    EXPECT_EQ(1, read.Get(L"k").array.count);
}

namespace {

TEST(DataPackValueLife, EmptyTextsShortListsAndLargeBlocksSurviveEveryPath)
{
    // Empty texts share one payload: copying, reading, clearing and replacing
    // them must never free or change it.
    DataPackValue texts = DataPackValue::FromWStringArray({L"", L"a", L""});
    DataPackValue copy = texts;
    copy.array.data[0] = DataPackValue::FromWString(L"now set");
    copy.array.data[2].Clear();
    DataPack p;
    p.Set(L"Texts", std::move(copy));
    DataPack back;
    back.Deserialize(p.Serialize());
    // Erasing the entry and then parsing into the same pack again makes the texts be freed and
    // made anew.
    back.erase(L"Texts");
    back.Deserialize(p.Serialize());
    EXPECT_EQ((std::vector<std::wstring>{L"", L"a", L""}), texts.GetWStringArray());
    EXPECT_EQ(L"now set", back.Get(L"Texts").array.data[0].GetWString());
    EXPECT_EQ(DPK_EMPTY, back.Get(L"Texts").array.data[2].tag);
    EXPECT_EQ(L"", DataPackValue::FromWString(L"").GetWString());

    // Large payloads freed and made again of about the same size keep their
    // own content.
    for (size_t size : {size_t(300000), size_t(1) << 20, (size_t(1) << 20) + 4096, size_t(300000)}) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + size);
        DataPack blob;
        blob.Set(L"B", DataPackValue::FromBlob(bytes.data(), static_cast<int32_t>(size)));
        DataPack read;
        read.Deserialize(blob.Serialize());
        const DataPackValue& b = read.Get(L"B");
        ASSERT_EQ(static_cast<int32_t>(size), b.blob.count);
        EXPECT_EQ(0, std::memcmp(bytes.data(), b.blob.data, size));
    }
}

TEST(DataPackValueLife, ValuesMadeAndFreedOnSeveralThreadsStayIntact)
{
    // Short payloads come from shared chunks: values made on one thread and
    // freed on another, while others make theirs, must not disturb each other.
    std::vector<std::vector<DataPackValue>> made(4);
    std::atomic<bool> bad{false};
    // Each of the four threads fills only its own vector, so the pushes need no lock.
    auto make = [&](int t) {
        for (int i = 0; i < 20000; ++i)
            made[t].push_back(DataPackValue::FromInt32Array({t, i, t + i}));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(make, t);
    for (auto& th : threads)
        th.join();
    threads.clear();
    for (int t = 0; t < 4; ++t) {
        // Thread t takes the values of thread (t + 1) % 4, so every vector is cleared by a thread
        // that did not make it.
        threads.emplace_back([&, t] {
            // Frees another thread's values while making and checking new ones.
            std::vector<DataPackValue> theirs = std::move(made[(t + 1) % 4]);
            for (int i = 0; i < 20000; ++i) {
                theirs[i].Clear();
                // bad is atomic because all four threads may set it.
                const DataPackValue mine = DataPackValue::FromWString(std::to_wstring(i));
                if (mine.GetWString() != std::to_wstring(i))
                    bad = true;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(bad);
}

} // namespace
