/*
 * Packs each subject operation's arguments under the vocabulary's key names and sends it as a
 * synchronous command through SyncSender, returning that call's result.
 */
#include "KPCSubjectCommandProxy.h"

#include "KPCSubjectVocabulary.h"

using namespace kpcwire;
namespace Sj = kpcwire::SubjectVocabulary;
using P = KPCSubjectCommandProxy;

int P::ImportPvxAsSubject(const std::wstring& pvxFileName, const std::wstring& dataVersion,
                          const DataPackMatrix4* camera)
{
    return SyncSender(Sj::ImportPvxAsSubject::name, [&](DataPack& q) {
        Put(q, Sj::ImportPvxAsSubject::pvxFileName.name, DataPackValue::FromWString(pvxFileName));
        Put(q, Sj::ImportPvxAsSubject::dataVersion.name, DataPackValue::FromWString(dataVersion));
        // Camera is written only when given; the handler's OptionalMatrix then finds no key and
        // passes a null camera on.
        if (camera)
            Put(q, Sj::ImportPvxAsSubject::camera.name, DataPackValue::FromMatrix4(*camera));
    });
}

int P::SetExportAndExitMode(const std::wstring& exportFileName)
{
    return SyncSender(Sj::SetExportAndExitMode::name,
                      OneKey(Sj::SetExportAndExitMode::exportFileName, exportFileName));
}
