/*
 * Declares a viewer proxy that keeps, for each asynchronous completion, a C callback together with
 * the state it was set for, plus an app id that overrides the default. Setters only store into the
 * record; the overridden completion handlers read it when a reply arrives and call out on the
 * state's thread. The record lives on the heap behind one pointer, made in the constructor and
 * freed in the destructor.
 */
#pragma once
// The bridge's sender of viewer commands; reports five asynchronous
// completions to the C callbacks set with the qk_viewer_on* functions.
#include "KPCZelkViewerCommandProxy.h"
#include "qk_bound.h"

#include <string>

class qk_viewer_ : public KPCZelkViewerCommandProxy
{
public:
    qk_viewer_();
    ~qk_viewer_() override;

    // Setting an empty id makes GetAppId answer the default again.
    void SetAppId(const std::wstring& appId) { m_record->appId = appId; }

    void SetOnModelLoadedAsync(qk_state* s, qk_viewer_modelloadedasync_callback cb)
    {
        m_record->modelLoadedAsync.Set(s, cb);
    }
    void SetOnPlayScriptFinished(qk_state* s, qk_viewer_finished_callback cb)
    {
        m_record->playScriptFinished.Set(s, cb);
    }
    void SetOnCaptViewFinished(qk_state* s, qk_viewer_finished_callback cb) { m_record->captViewFinished.Set(s, cb); }
    void SetOnStartPairViewFinished(qk_state* s, qk_viewer_finished_callback cb)
    {
        m_record->startPairViewFinished.Set(s, cb);
    }
    void SetOnEndPairViewFinished(qk_state* s, qk_viewer_finished_callback cb)
    {
        m_record->endPairViewFinished.Set(s, cb);
    }

    std::wstring GetAppId() override;
    void OnCaptureViewAsyncFinished(const DataPack& reply, void* userData) override;
    void OnLoadModelAsyncFinished(const DataPack& reply, void* userData) override;
    void OnStartPairViewAsyncFinished(const DataPack& reply, void* userData) override;
    void OnEndPairViewAsyncFinished(const DataPack& reply, void* userData) override;
    void OnPlayScriptAsyncFinished(const DataPack& reply, void* userData) override;

private:
    // One bound callback per completion; any that is not set stays empty, and its completion is
    // ignored.
    struct Record
    {
        std::wstring appId;
        qk::Bound<qk_viewer_modelloadedasync_callback> modelLoadedAsync;
        qk::Bound<qk_viewer_finished_callback> playScriptFinished;
        qk::Bound<qk_viewer_finished_callback> captViewFinished;
        qk::Bound<qk_viewer_finished_callback> startPairViewFinished;
        qk::Bound<qk_viewer_finished_callback> endPairViewFinished;
    };
    // Static because it needs nothing of the proxy but the bound callback it is handed.
    static void Finished(const qk::Bound<qk_viewer_finished_callback>& callback);

    // Owned by this object and never null between construction and destruction.
    Record* m_record;
};
