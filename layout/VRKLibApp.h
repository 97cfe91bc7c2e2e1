#pragma once
// The module's application object: keeps the module handle for the hooks at
// load, ends a running layout at unload.
#include "afxwin.h"

class CVRKLibApp : public CWinApp
{
public:
    CVRKLibApp() = default;
    ~CVRKLibApp() override = default;

    const AFX_MSGMAP* GetMessageMap() const override;
    BOOL InitInstance() override;
    int ExitInstance() override;
};

extern CVRKLibApp theApp;
