/*
 * Declares the check commands as compile-time rows. Each struct names one command and lists its
 * typed request and reply keys, and kCommands gathers the seven structs into one table. Every
 * struct derives from NoKeys, so a command such as ExecuteCheck, which declares no arrays, takes
 * whatever NoKeys supplies.
 */
#pragma once
// The check commands: name, request keys (in the order the handler reads them,
// with kinds and defaults) and reply keys. The proxy and the handler both go
// through these rows.
#include "KPCVocabulary.h"

namespace kpcwire {
namespace CheckVocabulary {

struct OpenTmvFile : NoKeys
{
    static constexpr const wchar_t* name = L"OpenTmvFile";
    static constexpr Key<std::wstring> tmvFileName{L"TmvFileName"};
    // Absent::Left lets a request without "Camera" pass, and the handler then hands the operation
    // a null camera.
    static constexpr Key<DataPackMatrix4> camera{L"Camera", Absent::Left};
    static constexpr KeyRow request[] = {tmvFileName, camera};
};

struct GetCheckConfiguration : NoKeys
{
    static constexpr const wchar_t* name = L"GetCheckConfiguration";
    static constexpr Key<std::wstring> config{L"Config"};
    static constexpr KeyRow reply[] = {config};
};

struct SetCheckConfiguration : NoKeys
{
    static constexpr const wchar_t* name = L"SetCheckConfiguration";
    static constexpr Key<std::wstring> config{L"Config"};
    static constexpr KeyRow request[] = {config};
};

// Inherits the single "Config" key and request row, so merge and set send identical requests and
// differ only in their name.
struct MergeCheckConfiguration : SetCheckConfiguration
{
    static constexpr const wchar_t* name = L"MergeCheckConfiguration";
};

struct GetCadDataVersionForCheckResult : NoKeys
{
    static constexpr const wchar_t* name = L"GetCadDataVersionForCheckResult";
    static constexpr Key<std::wstring> version{L"Version"};
    static constexpr KeyRow reply[] = {version};
};

// Carries no keys either way; the proxy uses this one name for both ExecuteCheck and
// ExecuteCheckAsync.
struct ExecuteCheck : NoKeys { static constexpr const wchar_t* name = L"ExecuteCheck"; };

struct SaveTmvFile : NoKeys
{
    static constexpr const wchar_t* name = L"SaveTmvFile";
    static constexpr Key<std::wstring> tmvFileName{L"TmvFileName"};
    static constexpr KeyRow request[] = {tmvFileName};
};

constexpr CommandRow kCommands[] = {
    RowOf<OpenTmvFile>(),     RowOf<GetCheckConfiguration>(), RowOf<SetCheckConfiguration>(),
    RowOf<MergeCheckConfiguration>(), RowOf<GetCadDataVersionForCheckResult>(), RowOf<ExecuteCheck>(),
    RowOf<SaveTmvFile>(),
};

} // namespace CheckVocabulary
} // namespace kpcwire
