#pragma once
// Shared by the cross-process test of the C interface and its viewer peer.
#include "DataPack.h"

#include <string>

#include <windows.h>

namespace qlink {

// Named event that lets an "exit-after" peer vanish: the console's side sets it
// once it has collected the peer's last reply, which needs the peer still alive.
inline std::wstring VanishEventName(DWORD peerProcessId)
{
    return L"qorvi_link_peer_vanish_" + std::to_wstring(peerProcessId);
}


// Ids of their own, so other programs on the desktop never answer.
constexpr const char* kConsoleId = "ZelkConsole_QorviTest";
constexpr const char* kViewerId = "ZelkViewer_QorviTest";
constexpr const wchar_t* kConsoleIdW = L"ZelkConsole_QorviTest";
constexpr const wchar_t* kViewerIdW = L"ZelkViewer_QorviTest";

// The console commands the peer can be asked to send, by name.
inline DataPack ConsoleCommand(const std::wstring& name)
{
    DataPack p;
    p.Set(L"$Command", DataPackValue::FromWString(name));
    if (name == L"LoadModel") {
        DataPackMatrix4 m;
        for (int i = 0; i < 16; ++i)
            m.m[i] = i + 1;
        p.Set(L"PvxPath", DataPackValue::FromWString(L"m.pvx"));
        p.Set(L"Camera", DataPackValue::FromMatrix4(m));
        p.Set(L"Force", DataPackValue::FromBool(true));
    } else if (name == L"ExportCheckResults") {
        p.Set(L"TmvPath", DataPackValue::FromWString(L"r.tmv"));
    } else if (name == L"NotifyWarning") {
        p.Set(L"Message", DataPackValue::FromWString(L"careful"));
    }
    return p;
}

} // namespace qlink
