#pragma once
// Shared by the cross-process script test and its viewer peer program.

namespace pslink {

// Ids of their own, so other link tests on the desktop never answer.
constexpr const wchar_t* kViewerId = L"ZelkViewer_ScriptTest";
constexpr const wchar_t* kConsoleId = L"ZelkConsole_ScriptTest";

} // namespace pslink
