/*
 * Delivers the proxy's asynchronous completions to the C callbacks kept in the record. Each call
 * first enters its state as a Callback, so a state that is unknown, deleted or owned by another
 * thread gets no call, and a delete asked for inside the callback is put off until it returns. The
 * four plain completions share Finished; the model-load completion also passes the reply's return
 * code and a busy flag.
 */
#include "qk_viewer_.h"

#include "DataPack.h"

qk_viewer_::qk_viewer_() : m_record(new Record) {}

qk_viewer_::~qk_viewer_()
{
    delete m_record;
}

std::wstring qk_viewer_::GetAppId()
{
    // An empty app id, the default, falls back to the built-in viewer id.
    return m_record->appId.empty() ? L"ZelkViewer" : m_record->appId;
}

void qk_viewer_::Finished(const qk::Bound<qk_viewer_finished_callback>& callback)
{
    if (!callback)
        return;
    // Copied because the parameter refers into the record: a setter called from inside the
    // callback would otherwise change the function or state in use.
    const qk::Bound<qk_viewer_finished_callback> bound = callback;
    qk::StateEntry entry(bound.state, qk::StateEntry::Callback);
    if (entry.Usable())
        bound.fn(bound.state);
}

void qk_viewer_::OnLoadModelAsyncFinished(const DataPack& reply, void*)
{
    if (!m_record->modelLoadedAsync)
        return;
    // A reply without a usable code reports a missing value rather than failing here.
    int code = KPC_PROXY_MISSING_REPLY_KEY;
    const auto it = reply.find(L"$HandlerReturnCode");
    if (it != reply.end() && it->second.tag == DPK_INT32)
        code = it->second.int32Val;
    const qk::Bound<qk_viewer_modelloadedasync_callback> bound = m_record->modelLoadedAsync;
    qk::StateEntry entry(bound.state, qk::StateEntry::Callback);
    if (entry.Usable())
        bound.fn(bound.state, code, code == KPC_I_AM_BUSY_CALL_ME_LATER ? 1 : 0);
}

void qk_viewer_::OnCaptureViewAsyncFinished(const DataPack&, void*)
{
    Finished(m_record->captViewFinished);
}

void qk_viewer_::OnStartPairViewAsyncFinished(const DataPack&, void*)
{
    Finished(m_record->startPairViewFinished);
}

void qk_viewer_::OnEndPairViewAsyncFinished(const DataPack&, void*)
{
    Finished(m_record->endPairViewFinished);
}

void qk_viewer_::OnPlayScriptAsyncFinished(const DataPack&, void*)
{
    Finished(m_record->playScriptFinished);
}
