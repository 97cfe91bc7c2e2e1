/*
 * Keeps the module's application object and instance handle in globals, and runs InitInstance and
 * ExitInstance from the DLL entry's attach and detach. CWnd::FromHandle hands out one heap CWnd
 * per window handle from a mutex-guarded map; DeleteTempMap or the size cap empties it, destroying
 * the objects it held.
 */
#include "afxwin.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

CWinApp* g_app = nullptr;
HINSTANCE g_instance = nullptr;

// Temporary window objects. Bounded: a lookup per mouse event must not grow
// memory for ever, so the map starts afresh when it gets large.
constexpr size_t kMaxTempWindows = 256;

struct TempMap
{
    std::mutex lock;
    std::map<HWND, std::unique_ptr<CWnd>> windows;
};

TempMap& Temps()
{
    // A function-local static, built on first use, so it exists whatever the order of static
    // initialisation.
    static TempMap temps;
    return temps;
}

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName)
{
    // The last-constructed object wins; the destructor clears the slot only while it still points
    // to itself.
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

const AFX_MSGMAP* CWinApp::GetMessageMap() const
{
    static const AFX_MSGMAP empty{nullptr};
    return &empty;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_instance;
}

BOOL AfxDllMainDispatch(HINSTANCE instance, DWORD reason)
{
    // An exception leaving the entry would end the process that loaded us.
    try {
        if (reason == DLL_PROCESS_ATTACH) {
            g_instance = instance;
            if (g_app) {
                g_app->m_hInstance = instance;
                // A FALSE from InitInstance makes the entry fail the load.
                return g_app->InitInstance() ? TRUE : FALSE;
            }
        } else if (reason == DLL_PROCESS_DETACH) {
            if (g_app)
                g_app->ExitInstance();
        }
    } catch (...) {
        // On attach a throw fails the load; on detach the system ignores the result, so TRUE.
        return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
    }
    return TRUE;
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    auto& temps = Temps();
    std::lock_guard<std::mutex> hold(temps.lock);
    auto& map = temps.windows;
    auto it = map.find(hwnd);
    if (it != map.end())
        return it->second.get();
    // At 256 entries every earlier object is destroyed, so a pointer from FromHandle is good only
    // until a later call may clear the map.
    if (map.size() >= kMaxTempWindows)
        map.clear();
    auto wnd = std::make_unique<CWnd>();
    wnd->m_hWnd = hwnd;
    CWnd* raw = wnd.get();
    map.emplace(hwnd, std::move(wnd));
    return raw;
}

void CWnd::DeleteTempMap()
{
    auto& temps = Temps();
    std::lock_guard<std::mutex> hold(temps.lock);
    temps.windows.clear();
}
