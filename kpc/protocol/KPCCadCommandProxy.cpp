/*
 * Packs the CAD operations into synchronous requests through SyncSender, using the key names from
 * the CAD vocabulary, so the handler reads the same keys. StoreFileInCadData hands &code to
 * OneReply so the reply's "Code" lands in the caller's variable. CreateAnnotations refuses records
 * whose text form would not survive before any request is built.
 */
#include "KPCCadCommandProxy.h"

#include "KPCCadVocabulary.h"

using namespace kpcwire;
namespace Cd = kpcwire::CadVocabulary;
using P = KPCCadCommandProxy;

namespace {

bool HoldsSeparator(const std::wstring& s)
{
    // "~" separates fields inside a record and TAB separates records, so either one inside a value
    // would shift the fields the peer reads.
    return s.find_first_of(L"~\t") != std::wstring::npos;
}

// Whether the annotation survives its text form unchanged.
bool CanCarry(const Annotation& annotation)
{
    if (HoldsSeparator(annotation.name))
        return false;
    for (const std::wstring& item : annotation.items)
        if (HoldsSeparator(item))
            return false;
    return true;
}

} // namespace

int P::ImportPvxAsRefGeometry(const std::wstring& pvxFileName)
{
    return SyncSender(Cd::ImportPvxAsRefGeometry::name,
                      OneKey(Cd::ImportPvxAsRefGeometry::pvxFileName, pvxFileName));
}

int P::StoreFileInCadData(const std::wstring& key, const std::wstring& fileName, int32_t& code)
{
    return SyncSender(
        Cd::StoreFileInCadData::name,
        [&](DataPack& q) {
            Put(q, Cd::StoreFileInCadData::key.name, DataPackValue::FromWString(key));
            Put(q, Cd::StoreFileInCadData::fileName.name, DataPackValue::FromWString(fileName));
        },
        OneReply(Cd::StoreFileInCadData::code, &code));
}

int P::CreateAnnotations(const std::list<Annotation>& annotations)
{
    // The check runs before SyncSender, so nothing at all is sent when any one annotation fails
    // it.
    for (const Annotation& a : annotations)
        if (!CanCarry(a))
            return KPC_INVALID_ARGUMENTS;
    return SyncSender(Cd::CreateAnnotations::name, [&](DataPack& q) {
        // Trace: records a{x} and b{} give "a~1~x\tb~0\t"; an empty list gives the empty text,
        // which the handler reads as no records.
        std::wstring text;
        for (const Annotation& a : annotations)
        {
            text += a.FormatAnnotList();
            text += L'\t';
        }
        Put(q, Cd::CreateAnnotations::annotList.name, DataPackValue::FromWString(text));
    });
}
