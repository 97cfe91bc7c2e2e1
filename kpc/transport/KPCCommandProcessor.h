#pragma once
// Window-message transport of one link: discovery, connection, commands and
// asynchronous results through a hidden window and shared-memory blocks.
#include "DataPack.h"
#include "IKPCCommandProcessor.h"
#include "KPCWnd.h"
#include "SharedBlock.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

class KPCCommandHandler;

// Marker in front of the pack of a discovery block.
constexpr int32_t KPC_DISCOVERY_MARKER = 100;

// Discovery answers (the value of GetConnectResult).
enum KPCConnectResult : int32_t
{
    KPC_CONNECT_ACCEPTED = 0,
    KPC_CONNECT_BAD_REQUEST = 1,
    KPC_CONNECT_VERSION_DIFFERS = 2,
};

class KPCCommandProcessor : public IKPCCommandProcessor, public IKPCWndMsgCallback
{
public:
    KPCCommandProcessor();
    ~KPCCommandProcessor() override;
    KPCCommandProcessor(const KPCCommandProcessor&) = delete;
    KPCCommandProcessor& operator=(const KPCCommandProcessor&) = delete;

    // IKPCCommandProcessor (GetMethodVersion stays for the owner).
    bool Initialize(const wchar_t* selfAppId, const wchar_t* targetAppId) override;
    void SetCommandHandler(KPCCommandHandler* handler) override;
    bool Connect(uint32_t targetProcessId, const wchar_t* text) override;
    bool ConnectWithWnd(HWND hWnd) override;
    bool Disconnect() override;
    bool IsConnected() override;
    int32_t GetConnectResult() override;
    int32_t SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult) override;
    int32_t SendCommandAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                             bool lastComeFirstServed) override;

    virtual bool CanAcceptConnect();
    virtual bool CanAcceptFindTargetMessage();
    virtual void OnConnected();
    virtual void OnDisconnected();
    virtual void PostNotifyAsyncResult(HANDLE replyBlock);

    // IKPCWndMsgCallback.
    bool OnReceiveWndMsg_FindTargetApp(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_FindTargetAppReply(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_Connect(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_Disconnect(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnReceiveWndMsg_Command(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_CommandAsync(WPARAM wParam, LPARAM lParam) override;
    bool OnReceiveWndMsg_CommandAsyncLcfs(WPARAM wParam, LPARAM lParam) override;
    void OnReceiveWndMsg_NotifyAsyncResult(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnUserMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnUserMsg_CommandInternal(UINT msg, WPARAM wParam, LPARAM lParam) override;

    bool SendDisconnect();
    HWND GetHwnd() const;
    // The peer's window (null when none was taken) and its process as the link
    // keeps it, which can be waited on: the peer may end without a word.
    HWND GetPeerWnd() const { return m_hPeerWnd; }
    PeerProcessRef GetPeerProcess() { return m_peerProcess.For(m_hPeerWnd); }
    static const char* GetLoggerName();

    // Posts without the connection and busy checks: 0 posted, 1 not.
    int32_t SendCommandAsync_Impl(const DataPack& command, KPCAsyncCallback callback, void* userData,
                                  bool lastComeFirstServed);
    // The handler's result code; kpc::KPCException code 3 without a handler.
    int32_t OnReceiveCommand(const DataPack& request, DataPack& reply);
    // The pack of a block of the peer's process, closing the peer's handle.
    void GetParams(DataPack& params, HANDLE block);
    void AddPendingAsync(KPCAsyncCallback callback, void* userData);
    bool TakePendingAsync(KPCAsyncCallback callback, void* userData);

protected:
    // Watches this processor across a call out to application code (a handler,
    // a completion, a hook, or a send that serves nested messages), any of which
    // may delete it. After such a call, code that finds it gone touches nothing
    // of the processor.
    class LifeWatch
    {
    public:
        explicit LifeWatch(const KPCCommandProcessor& processor) noexcept : m_life(processor.m_pLife) {}
        bool Alive() const noexcept { return !m_life.expired(); }

    private:
        std::weak_ptr<void> m_life;
    };

    // The opening every send shares, written once for both transports (defined
    // in KPCProcessorSend.h, which the senders include): reads "$Command" (a
    // missing or non-text name throws), writes the entry line (the name, then
    // entryArgs) and, on every path out, the exit line with the result; refuses
    // with 1 when not connected and 2 when the name is the command being handled
    // here. Otherwise the result is send(name).
    template <class Send, class... EntryArgs>
    int32_t CheckedSend(const char* op, const DataPack& command, Send&& send, const EntryArgs&... entryArgs);
    // CheckedSend of SendCommandAsync: a completion is recorded as pending
    // before post(name) runs, and forgotten again unless the post succeeds.
    template <class Post>
    int32_t CheckedSendAsync(const DataPack& command, KPCAsyncCallback callback, void* userData,
                             bool lastComeFirstServed, Post&& post);

    std::wstring m_strSelfAppId;
    std::wstring m_strTargetAppId;
    std::unique_ptr<KPCWnd> m_pWnd;
    // Written on the processor's thread (through SetPeerWnd), read also by a
    // pipe transport's reader.
    std::atomic<HWND> m_hPeerWnd;
    // The peer's process, which every block of the link is pulled out of.
    PeerProcessCache m_peerProcess;
    // Takes a peer, or forgets it (null), closing its kept process.
    void SetPeerWnd(HWND peer);
    // The pack of a block in the peer's process (empty when it cannot be read).
    DataPack UnpackFromPeerProcess(HANDLE block, bool closeSource);
    // Reads a block of the peer's process unrun, so that its handle there closes.
    void ReleasePeerBlock(HANDLE block);
    int32_t m_nConnectResult;
    // Written only on the processor's thread, under the lock; other threads
    // read it through IsCommandInProcessing.
    std::wstring m_strCommandInProcessing;
    mutable std::mutex m_csCommandInProcessing;
    bool IsCommandInProcessing(const std::wstring& name) const;
    void SetCommandInProcessing(const std::wstring& name);
    int32_t m_nNextCommandMsgId;
    std::map<std::wstring, int32_t> m_mapCommandMsgId;
    KPCCommandHandler* m_pCommandHandler;
    uint32_t m_dwTargetProcessId;
    std::multiset<std::pair<KPCAsyncCallback, void*>> m_setPendingAsync;
    // Last-come-first-served re-posts made by this processor and not yet taken,
    // so a private message that someone else posts is never acted on.
    std::multiset<std::pair<UINT, LPARAM>> m_setLcfsReposts;

private:
    // Expires when the destructor ends.
    std::shared_ptr<void> m_pLife;

    void AnswerFindTarget(HWND sender, int32_t answer, bool* acknowledged);
    bool IsFromPeer(WPARAM sender);
};
