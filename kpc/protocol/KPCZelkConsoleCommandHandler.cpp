#include "KPCZelkConsoleCommandHandler.h"

#include "KPCValueCodec.h"

using namespace kpcwire;

namespace {

using Row = int (*)(KPCZelkConsoleCommandInterface& target, const DataPack& q, DataPack& r);

struct Command
{
    const wchar_t* name;
    Row run;
};

// Keys are read in the order listed; reply keys are written only when the operation returned 0.
const Command kCommands[] = {
    {L"IsModelLoaded",
     [](KPCZelkConsoleCommandInterface& t, const DataPack&, DataPack& r) {
         bool loaded = false;
         int rc = t.IsModelLoaded(&loaded);
         if (rc == 0)
             Put(r, L"Loaded", loaded);
         return rc;
     }},
    {L"LoadModel",
     [](KPCZelkConsoleCommandInterface& t, const DataPack& q, DataPack&) {
         std::wstring path = Required<std::wstring>(q, L"PvxPath");
         DataPackMatrix4 camera;
         bool hasCamera = OptionalMatrix(q, L"Camera", camera);
         bool force = Required<bool>(q, L"Force");
         return t.LoadModel(path, hasCamera ? &camera : nullptr, force);
     }},
    {L"SelectRelated",
     [](KPCZelkConsoleCommandInterface& t, const DataPack& q, DataPack&) {
         StringList ids = Required<StringList>(q, L"ElemIDs");
         return t.SelectRelated(ids);
     }},
    {L"SyncCamera",
     [](KPCZelkConsoleCommandInterface& t, const DataPack& q, DataPack&) {
         DataPackMatrix4 camera = Required<DataPackMatrix4>(q, L"Camera");
         return t.SyncCamera(camera);
     }},
    {L"NotifyReady",
     [](KPCZelkConsoleCommandInterface& t, const DataPack& q, DataPack&) {
         int32_t hwnd = Optional<int32_t>(q, L"Hwnd", 0);
         return t.NotifyReady(hwnd);
     }},
    {L"NotifyTermination",
     [](KPCZelkConsoleCommandInterface& t, const DataPack&, DataPack&) { return t.NotifyTermination(); }},
    {L"NotifyWarning",
     [](KPCZelkConsoleCommandInterface& t, const DataPack& q, DataPack&) {
         std::wstring message = Required<std::wstring>(q, L"Message");
         return t.NotifyWarning(message);
     }},
    {L"ExportCheckResults",
     [](KPCZelkConsoleCommandInterface& t, const DataPack& q, DataPack& r) {
         std::wstring path = Required<std::wstring>(q, L"TmvPath");
         std::wstring dataVersion, timestamp;
         int rc = t.ExportCheckResults(path, dataVersion, timestamp);
         if (rc == 0)
         {
             Put(r, L"DataVersion", dataVersion);
             Put(r, L"Timestamp", timestamp);
         }
         return rc;
     }},
};

} // namespace

int KPCZelkConsoleCommandHandler::HandleCommand(const DataPack& request, DataPack& reply)
{
    const std::wstring name = Required<std::wstring>(request, L"$Command");
    for (const Command& c : kCommands)
        if (name == c.name)
            return c.run(*this, request, reply);
    return KPCCommandHandler::HandleCommand(request, reply);
}
