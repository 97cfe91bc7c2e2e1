#include "CoreTestSupport.h"
#include "OpenResourceCounts.h"
#include "ScopedHandle.h"
#include "SharedBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <thread>

namespace {

// A plain top-level window of this process: blocks are found through their creator's window.
struct OwnWindow
{
    HWND hwnd = nullptr;
    OwnWindow()
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SharedBlockTestWindow";
        RegisterClassExW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr, nullptr,
                               wc.hInstance, nullptr);
        if (!hwnd)
            ADD_FAILURE() << "CreateWindowExW failed: " << GetLastError();
    }
    ~OwnWindow()
    {
        if (hwnd)
            DestroyWindow(hwnd);
    }
};

std::vector<uint8_t> BlockBytes(HANDLE block)
{
    const ScopedMappedView mapped(MapViewOfFile(block, FILE_MAP_READ, 0, 0, 0));
    EXPECT_TRUE(mapped);
    if (!mapped)
        return {};
    const uint8_t* view = static_cast<const uint8_t*>(mapped.get());
    uint32_t length = 0;
    std::memcpy(&length, view, 4);
    return std::vector<uint8_t>(view, view + 4 + length);
}

bool HandleIsOpen(HANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}

std::wstring Hex(const void* p)
{
    wchar_t buf[32];
    swprintf(buf, 32, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

DataPack Command(const wchar_t* name)
{
    DataPack p;
    p.Set(L"$Command", DataPackValue::FromWString(name));
    return p;
}

} // namespace

TEST(SharedBlock, LayoutIsLengthThenBytes)
{
    const ScopedHandle block(PackToSharedMemory(Command(L"ClearDocument")));
    ASSERT_TRUE(block);
    const std::vector<uint8_t> bytes = BlockBytes(block.get());
    ASSERT_EQ(74u, bytes.size());
    EXPECT_EQ(0x46, bytes[0]);
    EXPECT_EQ(0, bytes[1] | bytes[2] | bytes[3]);
    const std::vector<uint8_t> pack = Command(L"ClearDocument").Serialize();
    EXPECT_TRUE(std::equal(pack.begin(), pack.end(), bytes.begin() + 4));

    const ScopedHandle empty(PackToSharedMemory(DataPack()));
    const std::vector<uint8_t> e = BlockBytes(empty.get());
    EXPECT_EQ((std::vector<uint8_t>{8, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0}), e);
}

TEST(SharedBlock, LengthThatDoesNotFitIsRefused)
{
    // The length word plus payload must fit 32 bits; nothing is read from the source.
    EXPECT_EQ(nullptr, CreateSharedBlock(0xFFFFFFFFu, nullptr));
    EXPECT_EQ(nullptr, CreateSharedBlock(0xFFFFFFFCu, nullptr));
}

TEST(SharedBlock, UnreachableBlocksReadAsEmpty)
{
    OwnWindow w;
    ASSERT_NE(nullptr, w.hwnd);
    HANDLE block = PackToSharedMemory(Command(L"X"));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadPeerSharedBlock(nullptr, block, bytes, false));
    EXPECT_FALSE(ReadPeerSharedBlock(w.hwnd, nullptr, bytes, false));
    EXPECT_TRUE(UnpackFromPeer(nullptr, block, true).empty());
    EXPECT_TRUE(HandleIsOpen(block));

    HWND gone = nullptr;
    {
        OwnWindow temp;
        gone = temp.hwnd;
    }
    EXPECT_TRUE(UnpackFromPeer(gone, block, true).empty());
    EXPECT_TRUE(HandleIsOpen(block)) << "a destroyed window closes nothing";
    EXPECT_EQ(0, SendMessageTimeoutSafe(gone, WM_NULL, 0, 0, false));

    // From our own window the block is read; close-source then closes our handle.
    const DataPack back = UnpackFromPeer(w.hwnd, block, true);
    EXPECT_EQ(L"X", back.Get(L"$Command").GetWString());
    EXPECT_FALSE(HandleIsOpen(block));
}

TEST(SharedBlock, LengthBeyondTheBlockFailsTheRead)
{
    OwnWindow w;
    const ScopedHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr));
    ASSERT_TRUE(mapping);
    {
        const ScopedMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_TRUE(view);
        const uint32_t lie = 0x00100000;  // far past the mapped page
        std::memcpy(view.get(), &lie, 4);
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadPeerSharedBlock(w.hwnd, mapping.get(), bytes, false));
}

TEST(SharedBlock, LengthMustFitTheSectionNotJustItsPages)
{
    // A 16-byte section maps as a whole page: only the section's own size shows
    // that a length word of 13 runs past what the creator made. Wine reports
    // sections page-rounded, so the rule is shown here on the sizes.
    struct Case
    {
        uint32_t length;
        uint64_t view;
        uint64_t section;
        bool fits;
    } cases[] = {
        {12, 4096, 16, true},    {13, 4096, 16, false},  {100, 4096, 16, false},
        {4092, 4096, 0, true},   {4093, 4096, 0, false}, // the system gave no size: the view bounds it
        {0, 4096, 4, true},      {0, 4096, 3, false},    {0, 3, 0, false},
        {0xFFFFFFFFu, 4096, 0, false},
        {5000, 4096, 8192, false},  // a section larger than the view cannot widen it
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fits, SharedBlockLengthFits(c.length, c.view, c.section)) << c.length << " " << c.section;
}

TEST(SharedBlock, EveryPathClosesWhatItOpened)
{
    OwnWindow w;
    std::vector<uint8_t> bytes;
    auto everyPath = [&] {
        // Read and closed; read without closing, then closed here.
        UnpackFromPeer(w.hwnd, PackToSharedMemory(Command(L"A")), true);
        {
            const ScopedHandle kept(PackToSharedMemory(Command(L"B")));
            EXPECT_TRUE(ReadPeerSharedBlock(w.hwnd, kept.get(), bytes, false));
        }
        // A length that does not fit fails after the view was mapped.
        HANDLE bad = CreateSharedBlock(4, "abcd");
        {
            const ScopedMappedView v(MapViewOfFile(bad, FILE_MAP_WRITE, 0, 0, 0));
            const uint32_t tooLong = 0x10000;
            std::memcpy(v.get(), &tooLong, 4);
        }
        EXPECT_FALSE(ReadPeerSharedBlock(w.hwnd, bad, bytes, true));
        // Malformed content: the block is released before the parse throws.
        const uint8_t junk[] = {8, 0, 0, 0, 'x', 0};
        EXPECT_THROW(UnpackFromPeer(w.hwnd, CreateSharedBlock(sizeof(junk), junk), true), kpc::KPCException);
    };
    everyPath();   // objects the system makes on first use
    const int handles = CountOpenHandles();
    const int views = CountMappedViews();
    for (int i = 0; i < 20; ++i)
        everyPath();
    EXPECT_EQ(handles, CountOpenHandles());
    EXPECT_EQ(views, CountMappedViews());
}

TEST(SharedBlock, HandedToAnotherProcess)
{
    OwnWindow w;
    ASSERT_NE(nullptr, w.hwnd);
    struct Case
    {
        bool closeSource;
        int32_t payload;
    } cases[] = {{false, 0}, {true, 0}, {false, 1 << 20}, {true, 1 << 20}};
    for (const Case& c : cases) {
        DataPack p = Command(L"LoadModel");
        if (c.payload) {
            std::vector<uint8_t> blob(static_cast<size_t>(c.payload), 0x5A);
            p.Set(L"Payload", DataPackValue::FromBlob(blob.data(), c.payload));
        }
        ScopedHandle owned(PackToSharedMemory(p));
        ASSERT_TRUE(owned);
        const HANDLE block = owned.get();
        if (c.closeSource)
            owned.release();   // the peer closes our handle
        const PeerRun r = RunPeer(L"kpc_core_peer.exe", L"read-block " + Hex(w.hwnd) + L" " + Hex(block) + L" " +
                                                            (c.closeSource ? L"1" : L"0"));
        EXPECT_EQ(0u, r.exitCode) << r.err;
        EXPECT_EQ("LoadModel " + std::to_string(c.payload) + "\r\n", r.out);
        EXPECT_EQ(!c.closeSource, HandleIsOpen(block)) << "close source " << c.closeSource;
    }
}

TEST(SharedBlock, MalformedBlockFromAnotherProcessThrowsThere)
{
    OwnWindow w;
    const uint8_t junk[] = {8, 0, 0, 0, 'x', 0};  // a string with no terminator
    HANDLE block = CreateSharedBlock(sizeof(junk), junk);
    const PeerRun r = RunPeer(L"kpc_core_peer.exe", L"read-block " + Hex(w.hwnd) + L" " + Hex(block) + L" 1");
    EXPECT_EQ("error 0\r\n", r.out);
    EXPECT_FALSE(HandleIsOpen(block));
}

// The block is parsed in place, while the peer that made it may still hold a
// view and write. A writer thread here keeps flipping a text's terminator, a
// list's count, a blob's count and an element's tag between a sound and a
// hostile value while the block is read again and again. Every read must end
// in a pack or the malformed-content refusal: never a read past the block (the
// payload ends on the last byte of its pages, so that would fault), an
// allocation the block's size does not bound, or any other failure.
TEST(SharedBlock, PeerWritingWhileWeReadGetsWrongValuesAtWorst)
{
    DataPack pack;
    pack.Set(L"L", DataPackValue::FromWStringArray({L"abcdefgh", L"abcdefgh", L"abcdefgh", L"abcdefgh"}));
    pack.Set(L"B", DataPackValue::FromBlob("", 1));
    const size_t padding = 8192 - 4 - pack.SerializedSize() + 1;   // the blob fills the block to two pages
    pack.Set(L"B", DataPackValue::FromBlob(std::vector<uint8_t>(padding, 7).data(), static_cast<int32_t>(padding)));
    const std::vector<uint8_t> bytes = pack.Serialize();
    ASSERT_EQ(8192u, bytes.size() + 4);
    ScopedHandle block(CreateSharedBlock(static_cast<uint32_t>(bytes.size()), bytes.data()));
    ASSERT_TRUE(block);
    ScopedMappedView view(MapViewOfFile(block.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    uint8_t* const payload = static_cast<uint8_t*>(view.get()) + 4;

    // Offsets of what the writer flips, found in the byte form.
    const auto find = [&](const std::vector<uint8_t>& pattern) {
        const auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
        EXPECT_NE(bytes.end(), it);
        return static_cast<size_t>(it - bytes.begin());
    };
    const auto word = [](int32_t a, int32_t b) {
        std::vector<uint8_t> w(8);
        std::memcpy(w.data(), &a, 4);
        std::memcpy(w.data() + 4, &b, 4);
        return w;
    };
    const size_t listCount = find(word(DPK_ARRAY, 4)) + 4;
    const size_t blobCount = find(word(DPK_BLOB, static_cast<int32_t>(padding))) + 4;
    const size_t firstTag = listCount + 4;
    const size_t terminator = firstTag + 4 + 2 * 8;
    struct Flip
    {
        size_t at;
        int32_t sound, hostile;
    } const flips[] = {
        {listCount, 4, 0x7FFFFFFF},
        {blobCount, static_cast<int32_t>(padding), static_cast<int32_t>(padding) + 4096},
        {firstTag, DPK_STRING, DPK_ARRAY},
        {terminator - 2, L'h', 0x00780078},   // 'h' and the terminator, or "xx"
    };
    for (const Flip& f : flips) {
        int32_t now;
        std::memcpy(&now, payload + f.at, 4);
        ASSERT_EQ(f.sound, now) << f.at;
    }

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (uint32_t round = 0; !stop.load(std::memory_order_relaxed); ++round)
            for (size_t i = 0; i < sizeof(flips) / sizeof(flips[0]); ++i) {
                const Flip& f = flips[i];
                const int32_t v = ((round >> i) & 1) ? f.hostile : f.sound;
                // Volatile stores: the reader must see them as they happen.
                volatile uint8_t* target = payload + f.at;
                for (int b = 0; b < 4; ++b)
                    target[b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
            }
    });
    int parsed = 0, refused = 0, other = 0;
    for (int i = 0; i < 1000; ++i) {
        HANDLE handedOver = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), block.get(), GetCurrentProcess(), &handedOver, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        try {
            const DataPack got = UnpackFromProcess(GetCurrentProcess(), handedOver, true);
            ++parsed;
            // Texts end where their copy ends: none runs on into memory the block did not give.
            const auto list = got.find(L"L");
            if (list != got.end() && list->second.tag == DPK_ARRAY) {
                for (int32_t e = 0; e < list->second.array.count; ++e) {
                    if (list->second.array.data[e].tag == DPK_STRING) {
                        EXPECT_LE(std::wcslen(list->second.array.data[e].str), 8u + 2u);
                    }
                }
            }
        } catch (const kpc::KPCException& e) {
            ++refused;
            EXPECT_TRUE(e.code == 0 || e.code == 1) << e.code;
        } catch (...) {
            ++other;
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(0, other);
    EXPECT_GT(parsed + refused, 0);
}
