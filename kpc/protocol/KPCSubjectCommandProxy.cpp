#include "KPCSubjectCommandProxy.h"

#include "KPCValueCodec.h"

using namespace kpcwire;
using P = KPCSubjectCommandProxy;

int P::ImportPvxAsSubject(const std::wstring& pvxFileName, const std::wstring& dataVersion,
                          const DataPackMatrix4* camera)
{
    return SyncSender(L"ImportPvxAsSubject", [&](DataPack& q) {
        Put(q, L"PvxFileName", DataPackValue::FromWString(pvxFileName));
        Put(q, L"DataVersion", DataPackValue::FromWString(dataVersion));
        if (camera)
            Put(q, L"Camera", DataPackValue::FromMatrix4(*camera));
    });
}

int P::SetExportAndExitMode(const std::wstring& exportFileName)
{
    return SyncSender(L"SetExportAndExitMode",
                      [&](DataPack& q) { Put(q, L"ExportFileName", DataPackValue::FromWString(exportFileName)); });
}
