// Packing, recognising and posting the layout messages.
#include "LayoutMessages.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LayoutMessagesPacking, SignedSixteenBitPairsRoundTripAndWiderValuesAreRefused)
{
    struct Case
    {
        long first, second;
        bool packs;
    };
    // Cases sit on both sides of each 16-bit limit in either position: 32767 and -32768 pack,
    // while 32768 and -32769 are refused.
    const Case cases[] = {
        {-20, 40, true},       {0, 0, true},          {32767, -32768, true}, {-32768, 32767, true},
        {-1, -1, true},        {40000, 10, false},    {10, 40000, false},    {-32769, 0, false},
        {0, 32768, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        // The sentinel shows that a refused pair leaves the output untouched.
        LPARAM packed = 0x1234;
        ASSERT_EQ(c.packs, PackPair(c.first, c.second, &packed));
        if (!c.packs) {
            EXPECT_EQ(0x1234, packed);
            continue;
        }
        const POINT pt = UnpackPoint(packed);
        EXPECT_EQ(c.first, pt.x);
        EXPECT_EQ(c.second, pt.y);
        const SIZE size = UnpackSize(packed);
        EXPECT_EQ(c.first, size.cx);
        EXPECT_EQ(c.second, size.cy);
    }
    // The second value is sign-extended across the full width.
    LPARAM packed = 0;
    ASSERT_TRUE(PackPair(5, -2, &packed));
    // The values 5 and -2 give 5 plus -2 * 65536, which is -131067, a negative lParam.
    EXPECT_LT(packed, 0);
    // A raw height above 32767 reads as negative.
    EXPECT_EQ(-25536, UnpackSize(MAKELPARAM(100, 40000)).cy);
}

TEST(LayoutMessagesIds, SixDistinctRegisteredMessagesRecognisedByKind)
{
    const UINT ids[] = {GetSystemMessageId(),           GetFunctionMessageId(),
                        GetMonitorPosRequestMessageId(), GetMonitorSizeRequestMessageId(),
                        GetMonitorPosReplyMessageId(),   GetMonitorSizeReplyMessageId()};
    std::set<UINT> distinct(std::begin(ids), std::end(ids));
    EXPECT_EQ(6u, distinct.size());
    // Registered message ids lie from 0xC000 upward, apart from the system's own message range.
    for (UINT id : ids)
        EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(GetSystemMessageId(), RegisterWindowMessageW(L"TOLVARN_LayoutManagerSystemMessage"));
    EXPECT_EQ(GetMonitorSizeReplyMessageId(),
              RegisterWindowMessageW(L"TOLVARN_LayoutManagerMonitorInfoReplySizeMessage"));

    MSG msg{};
    for (int kind = 1; kind <= 4; ++kind) {
        // Kinds 1 to 4 match the ids at positions 2 to 5, in the order the array lists them.
        msg.message = ids[kind + 1];
        EXPECT_EQ(kind, MonitorMessageKind(msg));
        EXPECT_TRUE(IsLayoutMonitorMessage(msg.message));
    }
    msg.message = WM_MOVE;
    EXPECT_EQ(0, MonitorMessageKind(msg));
    // The system message id is registered but is not a monitor message, so it must not be taken
    // for one.
    EXPECT_FALSE(IsLayoutMonitorMessage(GetSystemMessageId()));
    EXPECT_TRUE(IsSystemMessage(GetSystemMessageId()));
    EXPECT_FALSE(IsSystemMessage(0));
    EXPECT_TRUE(IsFunctionMessage(GetFunctionMessageId()));

    msg.message = GetFunctionMessageId();
    // The low word 0x8002 is 32770, which reads as -32766 when signed. The high word 0xFFFF reads
    // as -1.
    msg.wParam = 0xFFFF0000u | 0x8002u;
    EXPECT_EQ(-32766, GetFunctionMessageCode(msg));
    EXPECT_EQ(-1, GetFunctionMessageExtra(msg));
    // A function message carries no system code, and a system message carries no function code.
    EXPECT_EQ(0, GetSystemMessageCode(msg));
    msg.message = GetSystemMessageId();
    msg.wParam = 10;
    EXPECT_EQ(10, GetSystemMessageCode(msg));
    EXPECT_EQ(0, GetFunctionMessageCode(msg));
}

LRESULT CALLBACK Recorder(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == GetSystemMessageId())
        return 0;
    return DefWindowProcW(h, m, w, l);
}

TEST(LayoutMessagesSend, PostCarriesCodeExtraAndClientAndSendsReportWhetherAnswered)
{
    // A message-only window is enough to receive both posts and sends.
    const HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    // A made-up handle: it is only carried in lParam and compared, never used as a window.
    const HWND client = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(PostSizing(owner, client, WMSZ_BOTTOMRIGHT));
    MSG msg{};
    // Posting queues the message on this thread, so it can be taken straight back out of the
    // queue.
    ASSERT_TRUE(PeekMessageW(&msg, owner, GetFunctionMessageId(), GetFunctionMessageId(), PM_REMOVE));
    EXPECT_EQ(Sizing, GetFunctionMessageCode(msg));
    EXPECT_EQ(WMSZ_BOTTOMRIGHT, GetFunctionMessageExtra(msg));
    EXPECT_EQ(reinterpret_cast<LPARAM>(client), msg.lParam);
    EXPECT_FALSE(PostMoved(nullptr, client));

    // The window procedure is replaced so the system message gets an answer. An answer of 0 still
    // counts, since only the send's success is checked.
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder));
    EXPECT_TRUE(SendSuspendNotify(owner));
    EXPECT_FALSE(SendSuspendNotify(nullptr));
    // 40000 does not fit in 16 bits, so nothing is sent.
    EXPECT_FALSE(SendMoveTo(owner, POINT{40000, 0}));
    DestroyWindow(owner);
    // After destruction the handle no longer names a window, so the send fails.
    EXPECT_FALSE(SendResumeNotify(owner));
}

TEST(LayoutMessagesSend, ShortSendScopeShortensAndRestoresTheBound)
{
    EXPECT_EQ(kLayoutSendTimeoutMs, LayoutSendTimeoutMs());
    {
        ShortSendScope outer;
        EXPECT_EQ(kLayoutShutdownSendTimeoutMs, LayoutSendTimeoutMs());
        {
            // The inner scope finds the bound already short and leaves it alone. Its restore
            // writes the same short value back.
            ShortSendScope inner;
            EXPECT_EQ(kLayoutShutdownSendTimeoutMs, LayoutSendTimeoutMs());
        }
        EXPECT_EQ(kLayoutShutdownSendTimeoutMs, LayoutSendTimeoutMs());
    }
    EXPECT_EQ(kLayoutSendTimeoutMs, LayoutSendTimeoutMs());
}

}  // namespace
