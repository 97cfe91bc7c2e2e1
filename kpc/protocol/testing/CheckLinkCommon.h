#pragma once
// Shared by the cross-process check test and its checking peer program.
namespace clink {

// Ids of their own, so other link tests on the desktop never answer.
constexpr const wchar_t* kCheckerId = L"Checker_ProtocolTest";
constexpr const wchar_t* kControllerId = L"CheckController_ProtocolTest";

} // namespace clink
