#pragma once
// The console's commands: name, request keys (in the order the handler reads
// them, with kinds and defaults) and reply keys. The proxy and the handler
// both write and read through these rows.
#include "KPCZelkViewerVocabulary.h"

namespace kpcwire {
namespace ZelkConsoleVocabulary {

// The commands both sides send each other keep one row, the viewer's.
using IsModelLoaded = ZelkViewerVocabulary::IsModelLoaded;
using LoadModel = ZelkViewerVocabulary::LoadModel;
using NotifyTermination = ZelkViewerVocabulary::NotifyTermination;

struct SelectRelated : NoKeys
{
    static constexpr const wchar_t* name = L"SelectRelated";
    static constexpr Key<StringList> elemIds{L"ElemIDs"};
    static constexpr KeyRow request[] = {elemIds};
};

struct SyncCamera : NoKeys
{
    static constexpr const wchar_t* name = L"SyncCamera";
    static constexpr Key<DataPackMatrix4> camera{L"Camera"};
    static constexpr KeyRow request[] = {camera};
};

struct NotifyReady : NoKeys
{
    static constexpr const wchar_t* name = L"NotifyReady";
    static constexpr Key<int32_t> hwnd{L"Hwnd", Absent::Defaulted, 0};
    static constexpr KeyRow request[] = {hwnd};
};

struct NotifyWarning : NoKeys
{
    static constexpr const wchar_t* name = L"NotifyWarning";
    static constexpr Key<std::wstring> message{L"Message"};
    static constexpr KeyRow request[] = {message};
};

struct ExportCheckResults : NoKeys
{
    static constexpr const wchar_t* name = L"ExportCheckResults";
    static constexpr Key<std::wstring> tmvPath{L"TmvPath"};
    static constexpr Key<std::wstring> dataVersion{L"DataVersion"};
    static constexpr Key<std::wstring> timestamp{L"Timestamp"};
    static constexpr KeyRow request[] = {tmvPath};
    static constexpr KeyRow reply[] = {dataVersion, timestamp};
};

// Every command, in the interface's order.
constexpr CommandRow kCommands[] = {
    RowOf<IsModelLoaded>(),     RowOf<LoadModel>(),     RowOf<SelectRelated>(), RowOf<SyncCamera>(),
    RowOf<NotifyReady>(),       RowOf<NotifyTermination>(), RowOf<NotifyWarning>(), RowOf<ExportCheckResults>(),
};

} // namespace ZelkConsoleVocabulary
} // namespace kpcwire
