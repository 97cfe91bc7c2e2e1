#pragma once
// What the layout tests' glued windows answer about themselves, shared by the
// peer program's windows and the windows a test makes on threads of its own.
// Everything is counted per thread: a window's thread is where its messages
// and the queries arrive.
//   kZOrderChangesQuery   z-order changes the thread's windows saw
//   kMoveSizeEndsQuery    move and size loops they ended
//   kLeftButtonQuery      1 while the thread sees the left button down
//   kSystemCountQuery     system messages with code wParam received
//   kSystemLastQuery      the lParam of the last one with code wParam
//   kUnbracketedQuery     moves and sizes (codes 8 and 9) that came outside 4 ... 5
//   kShowNowQuery         ShowWindow(wParam) now, as the window's own program would
//   kShowAtResumeQuery    ShowWindow(wParam) when the next code 5 arrives; the
//                         window procedure runs before the layout client's return
//                         hook, so that client is still silent then
//   kShowsAtResumeQuery   how many of those were carried out
//   kMonitorSeenQuery     the width and height (low and high word) of the
//                         window's monitor as its thread sees it: scaled for a
//                         thread that is not DPI aware
#include <windows.h>

namespace peerwindow {

constexpr UINT kZOrderChangesQuery = WM_APP + 7;
constexpr UINT kMoveSizeEndsQuery = WM_APP + 8;
constexpr UINT kLeftButtonQuery = WM_APP + 9;
constexpr UINT kSystemCountQuery = WM_APP + 10;
constexpr UINT kSystemLastQuery = WM_APP + 11;
constexpr UINT kUnbracketedQuery = WM_APP + 12;
constexpr UINT kShowNowQuery = WM_APP + 13;
constexpr UINT kShowAtResumeQuery = WM_APP + 14;
constexpr UINT kShowsAtResumeQuery = WM_APP + 15;
constexpr UINT kMonitorSeenQuery = WM_APP + 16;

constexpr int kSystemCodes = 11;

struct ThreadCounts
{
    LONG zOrderChanges = 0;
    LONG moveSizeEnds = 0;
    LONG systemCount[kSystemCodes] = {};
    LPARAM systemLast[kSystemCodes] = {};
    int bracketDepth = 0;
    LONG unbracketed = 0;
    int showAtResume = -1;
    LONG showsAtResume = 0;
};

inline ThreadCounts& Counts()
{
    static thread_local ThreadCounts counts;
    return counts;
}

// Handles the counting and the queries; true with *result set when the message
// was a query.
inline bool HandleMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* result)
{
    static const UINT systemMessage = RegisterWindowMessageW(L"TOLVARN_LayoutManagerSystemMessage");
    ThreadCounts& c = Counts();
    if (m == systemMessage && w < kSystemCodes) {
        ++c.systemCount[w];
        c.systemLast[w] = l;
        if (w == 4)
            ++c.bracketDepth;
        if ((w == 8 || w == 9) && c.bracketDepth == 0)
            ++c.unbracketed;
        if (w == 5) {
            if (c.bracketDepth > 0)
                --c.bracketDepth;
            if (c.showAtResume >= 0) {
                const int show = c.showAtResume;
                c.showAtResume = -1;
                ShowWindow(h, show);
                ++c.showsAtResume;
            }
        }
        return false;
    }
    if (m == WM_WINDOWPOSCHANGED && !(reinterpret_cast<const WINDOWPOS*>(l)->flags & SWP_NOZORDER))
        ++c.zOrderChanges;
    if (m == WM_EXITSIZEMOVE)
        ++c.moveSizeEnds;
    switch (m) {
    case kZOrderChangesQuery:
        *result = c.zOrderChanges;
        return true;
    case kMoveSizeEndsQuery:
        *result = c.moveSizeEnds;
        return true;
    case kLeftButtonQuery:
        *result = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? 1 : 0;
        return true;
    case kSystemCountQuery:
        *result = w < kSystemCodes ? c.systemCount[w] : 0;
        return true;
    case kSystemLastQuery:
        *result = w < kSystemCodes ? c.systemLast[w] : 0;
        return true;
    case kUnbracketedQuery:
        *result = c.unbracketed;
        return true;
    case kShowNowQuery:
        ShowWindow(h, static_cast<int>(w));
        *result = 1;
        return true;
    case kShowAtResumeQuery:
        c.showAtResume = static_cast<int>(w);
        *result = 1;
        return true;
    case kShowsAtResumeQuery:
        *result = c.showsAtResume;
        return true;
    case kMonitorSeenQuery: {
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        *result = GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi)
                      ? MAKELPARAM(mi.rcMonitor.right - mi.rcMonitor.left, mi.rcMonitor.bottom - mi.rcMonitor.top)
                      : 0;
        return true;
    }
    default:
        return false;
    }
}

// The window class of such windows, with their procedure.
inline void RegisterWindowClass(const wchar_t* name, WNDPROC proc)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

}  // namespace peerwindow
