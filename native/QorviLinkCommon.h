#pragma once
// Shared by the cross-process test of the C interface and its viewer peer.
#include "DataPack.h"

#include <string>

namespace qlink {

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
