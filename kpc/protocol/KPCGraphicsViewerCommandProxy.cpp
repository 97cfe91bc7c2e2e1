#include "KPCGraphicsViewerCommandProxy.h"

#include "KPCValueCodec.h"

using namespace kpcwire;
using P = KPCGraphicsViewerCommandProxy;

int P::Highlight(const std::list<std::wstring>& ids)
{
    return SyncSender(L"Highlight", [&](DataPack& q) { Put(q, L"IDs", ids); });
}

int P::HighlightAsync(const std::list<std::wstring>& ids)
{
    return AsyncSender(L"Highlight", [&](DataPack& q) { Put(q, L"IDs", ids); }, &P::OnHighlightAsyncFinished);
}

void P::OnHighlightAsyncFinished(const DataPack&, void*) {}

int P::ClearHighlight()
{
    return SyncSender(L"ClearHighlight");
}

int P::ClearHighlightAsync()
{
    return AsyncSender(L"ClearHighlight", nullptr, &P::OnClearHighlightAsyncFinished);
}

void P::OnClearHighlightAsyncFinished(const DataPack&, void*) {}

int P::SetCamera(const DataPackMatrix4& camera)
{
    return SyncSender(L"SetCamera", [&](DataPack& q) { Put(q, L"Camera", camera); });
}

int P::SetCameraAsync(const DataPackMatrix4& camera)
{
    return AsyncSender(L"SetCamera", [&](DataPack& q) { Put(q, L"Camera", camera); }, &P::OnSetCameraAsyncFinished,
                       true);
}

void P::OnSetCameraAsyncFinished(const DataPack&, void*) {}
