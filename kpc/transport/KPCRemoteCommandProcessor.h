#pragma once
// Command processor of the named-pipe transport: keeps the hidden window and its
// whole receive path, but reaches the peer through a KPCNamedPipeHandler, which
// calls back only through IKPCPipeOwner.
#include "IKPCPipeOwner.h"
#include "KPCCommandProcessor.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class KPCNamedPipeHandler;

class KPCRemoteCommandProcessor : public KPCCommandProcessor, public IKPCPipeOwner
{
public:
    KPCRemoteCommandProcessor(bool openPipeAccess, SECURITY_ATTRIBUTES* pipeSecurity);
    ~KPCRemoteCommandProcessor() override;

    bool Initialize(const wchar_t* selfAppId, const wchar_t* targetAppId) override;
    // Dials the listener of the peer application on the server (null: this machine).
    bool Connect(uint32_t targetProcessId, const wchar_t* serverName) override;
    // A remote link is made only by dialling: window-transport connects are refused.
    bool ConnectWithWnd(HWND hWnd) override;
    bool Disconnect() override;
    bool IsConnected() override;
    int32_t SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult) override;
    int32_t SendCommandAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                             bool lastComeFirstServed) override;
    bool CanAcceptFindTargetMessage() override;
    void PostNotifyAsyncResult(HANDLE replyBlock) override;
    virtual void Stop();
    // The peer's processor refused an asynchronous command (its code, 1 or 2).
    virtual void OnAsyncCommandFailed(int32_t code);

    bool OnReceiveWndMsg_FindTargetAppReply(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_Connect(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnUserMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;

    KPCNamedPipeHandler* GetPipeHandler() const { return m_pPipeHandler.get(); }

    // IKPCPipeOwner, for the pipe transport's threads. Declared after the
    // processor's own virtual operations, so that their order stays as it is.
    const std::wstring& GetSelfAppId() const override { return m_strSelfAppId; }
    const std::wstring& GetTargetAppId() const override { return m_strTargetAppId; }
    int32_t GetPipeMethodVersion() override { return GetMethodVersion(); }
    HWND GetOwnerWnd() const override { return GetHwnd(); }
    void SetPeerWndToSelf() override { SetPeerWnd(GetHwnd()); }
    // Only these deliveries count, not the same messages from other senders.
    void DeliverConnected() override;
    void DeliverDisconnect() override;
    // The window path to this processor's own window, without the pipe sends.
    int32_t DeliverCommandSync(const DataPack& request, DataPack& answer, int32_t& handlerResult) override
    {
        return KPCCommandProcessor::SendCommandSync(request, answer, handlerResult);
    }
    int32_t DeliverCommandAsync(const DataPack& request, KPCAsyncCallback callback, void* userData,
                                bool lastComeFirstServed) override
    {
        return SendCommandAsync_Impl(request, callback, userData, lastComeFirstServed);
    }
    void DeliverAsyncResult(HANDLE replyBlock) override { KPCCommandProcessor::PostNotifyAsyncResult(replyBlock); }

private:
    std::unique_ptr<KPCNamedPipeHandler> m_pPipeHandler;
    std::atomic<int> m_nConnectNotices{0};
    std::atomic<int> m_nDisconnectNotices{0};
    std::atomic<bool> m_bStopping{false};
    // Synchronous sends of this thread waiting for their answers.
    int m_nSyncSendsWaiting = 0;
};
