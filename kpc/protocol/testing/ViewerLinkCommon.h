#pragma once
// Shared by the cross-process vocabulary test and its viewer peer program.
#include "KPCConnection.h"

#include "MessagePump.h"

#include <windows.h>

#include <chrono>
#include <functional>

namespace vlink {

// Ids of their own, so other link tests on the desktop never answer.
constexpr const wchar_t* kViewerId = L"ZelkViewer_ProtocolTest";
constexpr const wchar_t* kConsoleId = L"ZelkConsole_ProtocolTest";
constexpr int32_t kVersion = 100;

// A link whose handler and proxy are made by the caller.
class Connection : public KPCConnection
{
public:
    Connection(KPCCommandHandler* handler, KPCCommandProxy* proxy) : KPCConnection(handler, proxy) {}
    KPCCommandHandler* CreateCommandHandler() override { return nullptr; }
    KPCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int32_t GetMethodVersion() override { return kVersion; }
};


} // namespace vlink
