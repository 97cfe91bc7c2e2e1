#pragma once
// A small stand-in for the class library parts the layout addon uses: an
// application object driven from the DLL entry, and temporary window objects
// looked up by handle. Only what the addon calls is here.
#include <windows.h>


struct AFX_MSGMAP
{
    const AFX_MSGMAP* baseMap;
};

class CWinApp
{
public:
    // The one application object of the module registers itself here; it is
    // constructed during static initialisation, before the DLL entry runs.
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual const AFX_MSGMAP* GetMessageMap() const;
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HINSTANCE m_hInstance = nullptr;
    LPCWSTR m_pszAppName = nullptr;
};

CWinApp* AfxGetApp();

// The module's instance handle as the DLL entry received it.
HINSTANCE AfxGetInstanceHandle();

// Called by the module's DllMain: process attach runs InitInstance, process
// detach ExitInstance. Returns what the entry should return.
BOOL AfxDllMainDispatch(HINSTANCE instance, DWORD reason);

class CWnd
{
public:
    CWnd() = default;
    virtual ~CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A temporary object for the handle: the same pointer for the same handle
    // until DeleteTempMap; null for a null handle.
    static CWnd* FromHandle(HWND hwnd);
    // Frees the temporary objects.
    static void DeleteTempMap();

    HWND GetSafeHwnd() const { return m_hWnd; }

    HWND m_hWnd = nullptr;
};
