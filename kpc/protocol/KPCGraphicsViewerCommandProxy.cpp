/*
 * Sends the graphics-viewer commands with the vocabulary's names and keys. Each command goes out
 * synchronously through SyncSender, or asynchronously through AsyncSender with its own completion
 * member.
 */
#include "KPCGraphicsViewerCommandProxy.h"

#include "KPCGraphicsViewerVocabulary.h"

using namespace kpcwire;
namespace Gv = kpcwire::GraphicsViewerVocabulary;
using P = KPCGraphicsViewerCommandProxy;

int P::Highlight(const std::list<std::wstring>& ids)
{
    return SyncSender(Gv::Highlight::name, OneKey(Gv::Highlight::ids, ids));
}

int P::HighlightAsync(const std::list<std::wstring>& ids)
{
    // The ids are written only once the link is up. The completion, empty here, runs when the
    // reply arrives.
    return AsyncSender(Gv::Highlight::name, OneKey(Gv::Highlight::ids, ids), &P::OnHighlightAsyncFinished);
}

void P::OnHighlightAsyncFinished(const DataPack&, void*) {}

int P::ClearHighlight()
{
    return SyncSender(Gv::ClearHighlight::name);
}

int P::ClearHighlightAsync()
{
    return AsyncSender(Gv::ClearHighlight::name, nullptr, &P::OnClearHighlightAsyncFinished);
}

void P::OnClearHighlightAsyncFinished(const DataPack&, void*) {}

int P::SetCamera(const DataPackMatrix4& camera)
{
    return SyncSender(Gv::SetCamera::name, OneKey(Gv::SetCamera::camera, camera));
}

int P::SetCameraAsync(const DataPackMatrix4& camera)
{
    // true takes the base's LCFS branch, which keeps no pending context for this request.
    return AsyncSender(Gv::SetCamera::name, OneKey(Gv::SetCamera::camera, camera), &P::OnSetCameraAsyncFinished,
                       true);
}

void P::OnSetCameraAsyncFinished(const DataPack&, void*) {}
