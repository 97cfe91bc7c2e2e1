#pragma once
// The subject commands: name and request keys (in the order the handler reads
// them, with kinds and defaults). The proxy and the handler both go through
// these rows.
#include "KPCVocabulary.h"

namespace kpcwire {
namespace SubjectVocabulary {

struct ImportPvxAsSubject : NoKeys
{
    static constexpr const wchar_t* name = L"ImportPvxAsSubject";
    static constexpr Key<std::wstring> pvxFileName{L"PvxFileName"};
    static constexpr Key<std::wstring> dataVersion{L"DataVersion"};
    static constexpr Key<DataPackMatrix4> camera{L"Camera", Absent::Left};
    static constexpr KeyRow request[] = {pvxFileName, dataVersion, camera};
};

struct SetExportAndExitMode : NoKeys
{
    static constexpr const wchar_t* name = L"SetExportAndExitMode";
    static constexpr Key<std::wstring> exportFileName{L"ExportFileName"};
    static constexpr KeyRow request[] = {exportFileName};
};

constexpr CommandRow kCommands[] = {RowOf<ImportPvxAsSubject>(), RowOf<SetExportAndExitMode>()};

} // namespace SubjectVocabulary
} // namespace kpcwire
