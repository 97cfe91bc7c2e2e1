// A small visible application window for the real-window layout tests and
// the demonstration: layout_peer.exe TITLE X Y WIDTH HEIGHT [--two|--busy]
// (--two opens a second window "TITLE-2" in the same process; --busy, below,
// leaves its messages unserved for a while). Ends when its windows are closed;
// prints each window handle as it opens; answers WM_APP+7 with the number of
// z-order changes its windows saw, WM_APP+8 with the number of move and size
// loops they ended, WM_APP+9 with 1 while its thread sees the left button down.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_open = 0;

// Z-order changes this process's windows went through (the benchmark asks).
constexpr UINT kZOrderChangesQuery = WM_APP + 7;
LONG g_zOrderChanges = 0;
// Move and size loops they ended (a test's drag is over once its loop is).
constexpr UINT kMoveSizeEndsQuery = WM_APP + 8;
LONG g_moveSizeEnds = 0;
// The left button as this thread sees it, as the layout's client in it does.
constexpr UINT kLeftButtonQuery = WM_APP + 9;

LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY && --g_open == 0)
        PostQuitMessage(0);
    if (m == WM_WINDOWPOSCHANGED && !(reinterpret_cast<const WINDOWPOS*>(l)->flags & SWP_NOZORDER))
        ++g_zOrderChanges;
    if (m == kZOrderChangesQuery)
        return g_zOrderChanges;
    if (m == WM_EXITSIZEMOVE)
        ++g_moveSizeEnds;
    if (m == kMoveSizeEndsQuery)
        return g_moveSizeEnds;
    if (m == kLeftButtonQuery)
        return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? 1 : 0;
    return DefWindowProcW(h, m, w, l);
}

HWND Open(const std::wstring& title, int x, int y, int width, int height)
{
    HWND h = CreateWindowExW(0, L"LayoutPeerWindow", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width,
                             height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (h) {
        ++g_open;
        std::printf("window %s 0x%llX\n", std::string(title.begin(), title.end()).c_str(),
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
        std::fflush(stdout);
    }
    return h;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: layout_peer TITLE X Y WIDTH HEIGHT [--two|--busy]\n");
        return 2;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"LayoutPeerWindow";
    RegisterClassW(&wc);
    const std::wstring title = argv[1];
    const int x = _wtoi(argv[2]), y = _wtoi(argv[3]), width = _wtoi(argv[4]), height = _wtoi(argv[5]);
    if (!Open(title, x, y, width, height))
        return 1;
    const std::wstring option = argc > 6 ? argv[6] : L"";
    if (option == L"--two")
        Open(title + L"-2", x + 20, y + 20, width, height);
    // --busy: the window's thread serves no messages, as a hung application's
    // would not, until the event "LayoutPeerBusy-TITLE" is set (a minute at most).
    if (option == L"--busy") {
        const HANDLE serve = CreateEventW(nullptr, TRUE, FALSE, (L"LayoutPeerBusy-" + title).c_str());
        WaitForSingleObject(serve, 60000);
        CloseHandle(serve);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
