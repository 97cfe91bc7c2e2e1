// A small visible application window for the real-window layout tests and
// the demonstration: layout_peer.exe TITLE X Y WIDTH HEIGHT [--two|--busy|--unaware]
// (--two opens a second window "TITLE-2" in the same process; --busy, below,
// leaves its messages unserved for a while; --unaware makes the window's thread
// DPI unaware, so that it sees the screen scaled where the system DPI is not 96). Ends when its windows are closed;
// prints each window handle as it opens; answers the queries of
// PeerWindowProc.h (z-order changes, ended move and size loops, the left
// button, the layout's system messages it received) and shows itself as told.
#include "PeerWindowProc.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_open = 0;

LRESULT CALLBACK PeerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY && --g_open == 0)
        PostQuitMessage(0);
    LRESULT result = 0;
    if (peerwindow::HandleMessage(h, m, w, l, &result))
        return result;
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
        std::fprintf(stderr, "usage: layout_peer TITLE X Y WIDTH HEIGHT [--two|--busy|--unaware]\n");
        return 2;
    }
    peerwindow::RegisterWindowClass(L"LayoutPeerWindow", PeerProc);
    const std::wstring option = argc > 6 ? argv[6] : L"";
    if (option == L"--unaware")
        SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    const std::wstring title = argv[1];
    const int x = _wtoi(argv[2]), y = _wtoi(argv[3]), width = _wtoi(argv[4]), height = _wtoi(argv[5]);
    if (!Open(title, x, y, width, height))
        return 1;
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
