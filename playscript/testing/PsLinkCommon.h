#pragma once
// Shared by the cross-process script test and its viewer peer program.
#include "KPCConnection.h"
#include "MessagePump.h"

namespace pslink {

// Ids of their own, so other link tests on the desktop never answer.
constexpr const wchar_t* kViewerId = L"ZelkViewer_ScriptTest";
constexpr const wchar_t* kConsoleId = L"ZelkConsole_ScriptTest";

class Connection : public KPCConnection
{
public:
    Connection(KPCCommandHandler* handler, KPCCommandProxy* proxy) : KPCConnection(handler, proxy) {}
    KPCCommandHandler* CreateCommandHandler() override { return nullptr; }
    KPCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int32_t GetMethodVersion() override { return 100; }
};

} // namespace pslink
