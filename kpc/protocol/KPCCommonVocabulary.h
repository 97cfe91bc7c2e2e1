#pragma once
// The commands every vocabulary serves: name, request keys (kinds and
// defaults). The sending and receiving bases both go through these rows.
#include "KPCVocabulary.h"

namespace kpcwire {
namespace CommonVocabulary {

struct ClearDocument : NoKeys { static constexpr const wchar_t* name = L"ClearDocument"; };

struct SetWindowVisibility : NoKeys
{
    static constexpr const wchar_t* name = L"SetWindowVisibility";
    static constexpr Key<bool> visible{L"Visible"};
    static constexpr KeyRow request[] = {visible};
};

struct Terminate : NoKeys { static constexpr const wchar_t* name = L"Terminate"; };

struct SetNotificationMessage : NoKeys
{
    static constexpr const wchar_t* name = L"SetNotificationMessage";
    static constexpr Key<std::wstring> message{L"Message"};
    static constexpr KeyRow request[] = {message};
};

constexpr CommandRow kCommands[] = {
    RowOf<ClearDocument>(), RowOf<SetWindowVisibility>(), RowOf<Terminate>(), RowOf<SetNotificationMessage>(),
};

} // namespace CommonVocabulary
} // namespace kpcwire
