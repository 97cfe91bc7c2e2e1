// The hook set is all or nothing and keeps a text of what went wrong.
#include "WindowsHook.h"

#include <gtest/gtest.h>

namespace {

LRESULT CALLBACK PassOn(int code, WPARAM w, LPARAM l)
{
    return CallNextHookEx(nullptr, code, w, l);
}

// Installs on this thread, but fails the kinds listed.
class FailingHook : public WindowsHook
{
public:
    explicit FailingHook(int failingId) : m_failingId(failingId) {}
    int installed = 0;

protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override
    {
        if (idHook == m_failingId) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        ++installed;
        return SetWindowsHookExW(idHook, proc, nullptr, GetCurrentThreadId());
    }

private:
    int m_failingId;
};

TEST(WindowsHookSet, StartAndStopReportMisuseInTheirText)
{
    LocalHook hook;
    EXPECT_FALSE(hook.Start());
    EXPECT_EQ(L"", hook.GetLastErrorText());
    EXPECT_FALSE(hook.Stop());
    EXPECT_EQ(L"Not running\n", hook.GetLastErrorText());

    hook.SetCallWndProcRetProc(PassOn);
    hook.SetGetMessageProc(PassOn);
    ASSERT_TRUE(hook.Start());
    EXPECT_TRUE(hook.IsRunning());
    EXPECT_EQ(L"", hook.GetLastErrorText());
    EXPECT_FALSE(hook.Start());
    EXPECT_EQ(L"Already running\n", hook.GetLastErrorText());
    EXPECT_TRUE(hook.IsRunning());
    EXPECT_TRUE(hook.Stop());
    EXPECT_FALSE(hook.IsRunning());
    // Again after a stop, with the same procedures.
    EXPECT_TRUE(hook.Start());
}

TEST(WindowsHookSet, FailureOfOneKindRemovesTheOthersAndKeepsItsLine)
{
    FailingHook hook(WH_MOUSE);
    hook.SetCallWndProcRetProc(PassOn);
    hook.SetMouseProc(PassOn);
    hook.SetGetMessageProc(PassOn);
    EXPECT_FALSE(hook.Start());
    EXPECT_FALSE(hook.IsRunning());
    EXPECT_EQ(2, hook.installed);  // the kinds after the failure are still tried
    EXPECT_EQ(FormatHookErrorText(ERROR_ACCESS_DENIED) + L"\n", hook.GetLastErrorText());
}

TEST(WindowsHookSet, RemoteHookNeedsAThread)
{
    RemoteThreadHook hook;
    hook.SetCallWndProcRetProc(PassOn);
    EXPECT_FALSE(hook.Stop());
    EXPECT_FALSE(hook.Start(0));
    EXPECT_EQ(L"Not running\n", hook.GetLastErrorText());  // untouched
    EXPECT_FALSE(hook.IsRunning());
    // This thread, with no module: allowed for the calling thread.
    SetHookModule(nullptr);
    EXPECT_TRUE(hook.Start(GetCurrentThreadId()));
    EXPECT_TRUE(hook.Stop());
}

TEST(WindowsHookSet, ErrorTextNamesTheCodeAndTheSystemsMessage)
{
    const std::wstring text = FormatHookErrorText(ERROR_ACCESS_DENIED);
    EXPECT_EQ(0u, text.find(L"ErrorCode(0x00000005)\n\n"));
    EXPECT_GT(text.size(), 25u);
    EXPECT_EQ(L"ErrorCode(0xDEADBEEF)", FormatHookErrorText(0xDEADBEEF));
    // A system text with inserts is taken as it stands, not formatted with missing arguments.
    const std::wstring withInserts = FormatHookErrorText(ERROR_WRONG_DISK);
    EXPECT_EQ(0u, withInserts.find(L"ErrorCode(0x00000022)"));
}

}  // namespace
