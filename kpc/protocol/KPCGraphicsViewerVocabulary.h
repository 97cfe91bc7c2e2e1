#pragma once
// The graphics viewer's commands: name, request keys (kinds and defaults).
// The proxy and the handler both go through these rows.
#include "KPCVocabulary.h"

#include <list>

namespace kpcwire {
namespace GraphicsViewerVocabulary {

struct Highlight : NoKeys
{
    static constexpr const wchar_t* name = L"Highlight";
    static constexpr Key<std::list<std::wstring>> ids{L"IDs"};
    static constexpr KeyRow request[] = {ids};
};

struct ClearHighlight : NoKeys { static constexpr const wchar_t* name = L"ClearHighlight"; };

struct SetCamera : NoKeys
{
    static constexpr const wchar_t* name = L"SetCamera";
    static constexpr Key<DataPackMatrix4> camera{L"Camera"};
    static constexpr KeyRow request[] = {camera};
};

constexpr CommandRow kCommands[] = {RowOf<Highlight>(), RowOf<ClearHighlight>(), RowOf<SetCamera>()};

} // namespace GraphicsViewerVocabulary
} // namespace kpcwire
