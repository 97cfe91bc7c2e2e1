#pragma once
// The CAD commands: name, request keys (in the order the handler reads them,
// with kinds and defaults) and reply keys. The proxy and the handler both go
// through these rows.
#include "KPCVocabulary.h"

namespace kpcwire {
namespace CadVocabulary {

struct ImportPvxAsRefGeometry : NoKeys
{
    static constexpr const wchar_t* name = L"ImportPvxAsRefGeometry";
    static constexpr Key<std::wstring> pvxFileName{L"PvxFileName"};
    static constexpr KeyRow request[] = {pvxFileName};
};

struct StoreFileInCadData : NoKeys
{
    static constexpr const wchar_t* name = L"StoreFileInCadData";
    static constexpr Key<std::wstring> key{L"Key"};
    static constexpr Key<std::wstring> fileName{L"FileName"};
    static constexpr Key<int32_t> code{L"Code"};
    static constexpr KeyRow request[] = {key, fileName};
    static constexpr KeyRow reply[] = {code};
};

// The annotations as one text: each record's text form, each followed by a TAB.
struct CreateAnnotations : NoKeys
{
    static constexpr const wchar_t* name = L"CreateAnnotations";
    static constexpr Key<std::wstring> annotList{L"AnnotList"};
    static constexpr KeyRow request[] = {annotList};
};

constexpr CommandRow kCommands[] = {RowOf<ImportPvxAsRefGeometry>(), RowOf<StoreFileInCadData>(),
                                    RowOf<CreateAnnotations>()};

} // namespace CadVocabulary
} // namespace kpcwire
