#include "VRKLibApp.h"

#include "LayoutServer.h"
#include "LayoutState.h"
#include "WindowsHook.h"

// The only object built at static initialisation: no window class, thread,
// environment or file access happens before the entry point runs.
CVRKLibApp theApp;

const AFX_MSGMAP* CVRKLibApp::GetMessageMap() const
{
    static const AFX_MSGMAP empty{CWinApp::GetMessageMap()};
    return &empty;
}

BOOL CVRKLibApp::InitInstance()
{
    CWinApp::InitInstance();
    SetHookModule(m_hInstance);
    return TRUE;
}

int CVRKLibApp::ExitInstance()
{
    // Runs under the loader lock: End bounds its sends short.
    try {
        if (LayoutServer::Instance().IsRunning())
            LayoutState::Instance().End();
    } catch (...) {
    }
    return 1;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    return AfxDllMainDispatch(instance, reason);
}
