#pragma once
// Shared by the cross-process vocabulary test and its viewer peer program.

namespace vlink {

// Ids of their own, so other link tests on the desktop never answer.
constexpr const wchar_t* kViewerId = L"ZelkViewer_ProtocolTest";
constexpr const wchar_t* kConsoleId = L"ZelkConsole_ProtocolTest";

} // namespace vlink
