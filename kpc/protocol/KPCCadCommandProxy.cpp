#include "KPCCadCommandProxy.h"

#include "KPCValueCodec.h"

using namespace kpcwire;
using P = KPCCadCommandProxy;

namespace {

bool HoldsSeparator(const std::wstring& s)
{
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
    return SyncSender(L"ImportPvxAsRefGeometry",
                      [&](DataPack& q) { Put(q, L"PvxFileName", DataPackValue::FromWString(pvxFileName)); });
}

int P::StoreFileInCadData(const std::wstring& key, const std::wstring& fileName, int32_t& code)
{
    return SyncSender(
        L"StoreFileInCadData",
        [&](DataPack& q) {
            Put(q, L"Key", DataPackValue::FromWString(key));
            Put(q, L"FileName", DataPackValue::FromWString(fileName));
        },
        [&](const DataPack& r) { return TakeReply<int32_t>(r, L"Code", &code); });
}

int P::CreateAnnotations(const std::list<Annotation>& annotations)
{
    for (const Annotation& a : annotations)
        if (!CanCarry(a))
            return KPC_INVALID_ARGUMENTS;
    return SyncSender(L"CreateAnnotations", [&](DataPack& q) {
        std::wstring text;
        for (const Annotation& a : annotations)
        {
            text += a.FormatAnnotList();
            text += L'\t';
        }
        Put(q, L"AnnotList", DataPackValue::FromWString(text));
    });
}
