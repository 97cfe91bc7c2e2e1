/*
 * Holds one link's handler and proxy, and builds a processor for either the window transport or
 * the named-pipe transport on each Initialize. The processor is wrapped so that it asks the
 * connection for the protocol version and for consent, and reports link changes back to it.
 * Initialize hands the new processor to the proxy and the handler; Connect rebuilds it every time,
 * while ConnectWithWnd, Disconnect and IsConnected need an earlier successful Initialize.
 * KPCManager keeps connections by name, creating them through the application's factory and
 * initializing them for the window transport.
 */
#include "KPCConnection.h"

#include "KPCCommandProcessor.h"
#include "KPCRemoteCommandProcessor.h"

#include <utility>

namespace {

// A processor that asks its connection for the protocol version and consent,
// and tells it when the link comes and goes.
template <class T>
class CommandProcessor_Impl : public T
{
public:
    // The pipe processor receives the pipe access flag and the security attributes; the window
    // processor receives nothing. m_pOwner is null until set right after construction, and every
    // override dereferences it.
    template <class... Args>
    explicit CommandProcessor_Impl(Args&&... args) : T(std::forward<Args>(args)...), m_pOwner(nullptr)
    {
    }

    int32_t GetMethodVersion() override { return m_pOwner->GetMethodVersion(); }
    bool CanAcceptConnect() override
    {
        KPCCommandHandler* handler = m_pOwner->GetCommandHandler();
        // Without a handler, the base's consent is used; the window processor's base always
        // consents.
        return handler ? kpc::CanAcceptConnect(*handler) : T::CanAcceptConnect();
    }
    void OnConnected() override { m_pOwner->OnConnected(); }
    void OnDisconnected() override { m_pOwner->OnDisconnected(); }
    // Overrides the pipe processor's operation; over the window processor a new one, never called.
    virtual void OnAsyncCommandFailed(int32_t code) { m_pOwner->OnAsyncCommandFailed(code); }

    KPCConnection* m_pOwner;
};

constexpr DWORD kRetryPauseMs = 1000;

} // namespace

KPCConnection::KPCConnection(KPCCommandHandler* handler, KPCCommandProxy* proxy)
    : m_nRetryCount(0),
      m_bInitialized(false),
      m_bRemote(false),
      m_bOpenPipeAccess(false),
      m_pPipeSecurity(nullptr),
      m_pCommandHandler(handler),
      m_pCommandProxy(proxy),
      m_pCommandProcessor(nullptr)
{
}

KPCConnection::~KPCConnection()
{
    // The processor goes first: while it disconnects, this thread still serves
    // the peer's messages, which need the handler and the proxy.
    m_pCommandProcessor.reset();
    m_pCommandProxy.reset();
    m_pCommandHandler.reset();
}

bool KPCConnection::Initialize(bool remote, bool openPipeAccess, SECURITY_ATTRIBUTES* pipeSecurity)
{
    m_bRemote = remote;
    m_bOpenPipeAccess = openPipeAccess;
    m_pPipeSecurity = pipeSecurity;
    // Factory objects are made only when none was given or kept. If the factory returns null, the
    // call fails.
    if (!m_pCommandHandler) {
        m_pCommandHandler.reset(CreateCommandHandler());
        if (!m_pCommandHandler)
            return false;
    }
    if (!m_pCommandProxy) {
        m_pCommandProxy.reset(CreateCommandProxy());
        if (!m_pCommandProxy)
            return false;
    }
    // The proxy is unhooked before the old processor is destroyed, so it never holds a deleted
    // processor.
    if (m_pCommandProcessor) {
        kpc::SetCommandProcessor(*m_pCommandProxy, nullptr);
        m_pCommandProcessor.reset();
    }
    if (remote) {
        auto pipes = std::make_unique<CommandProcessor_Impl<KPCRemoteCommandProcessor>>(openPipeAccess, pipeSecurity);
        pipes->m_pOwner = this;
        m_pCommandProcessor = std::move(pipes);
    } else {
        auto windows = std::make_unique<CommandProcessor_Impl<KPCCommandProcessor>>();
        windows->m_pOwner = this;
        m_pCommandProcessor = std::move(windows);
    }
    IKPCCommandProcessor* processor = m_pCommandProcessor.get();

    const std::wstring selfAppId = kpc::GetAppId(*m_pCommandHandler);
    const std::wstring targetAppId = kpc::GetAppId(*m_pCommandProxy);
    if (!processor->Initialize(selfAppId.c_str(), targetAppId.c_str()))
        return false;
    // The proxy and the handler are wired only after the processor has initialized.
    kpc::SetCommandProcessor(*m_pCommandProxy, processor);
    processor->SetCommandHandler(m_pCommandHandler.get());
    m_bInitialized = true;
    return true;
}

bool KPCConnection::Connect(const wchar_t* serverName)
{
    // Every Connect rebuilds the processor with the remembered settings, so an existing link ends
    // with the old processor. The result of Initialize is judged through m_bInitialized instead.
    Initialize(m_bRemote, m_bOpenPipeAccess, m_pPipeSecurity);
    if (!m_bInitialized || !m_pCommandProcessor)
        return false;
    // retry count + 1 attempts; a 64-bit counter cannot overflow at the largest count.
    for (int64_t attempt = 0; attempt <= m_nRetryCount; ++attempt) {
        if (attempt > 0)
            Sleep(kRetryPauseMs);
        // Target process id 0 accepts a reply from any process.
        if (m_pCommandProcessor->Connect(0, serverName))
            return true;
    }
    return false;
}

bool KPCConnection::ConnectWithWnd(HWND peerWnd)
{
    if (!m_bInitialized || !m_pCommandProcessor)
        return false;
    for (int64_t attempt = 0; attempt <= m_nRetryCount; ++attempt) {
        if (attempt > 0)
            Sleep(kRetryPauseMs);
        if (m_pCommandProcessor->ConnectWithWnd(peerWnd))
            return true;
    }
    return false;
}

bool KPCConnection::Disconnect()
{
    if (!m_bInitialized || !m_pCommandProcessor)
        return false;
    return m_pCommandProcessor->Disconnect();
}

bool KPCConnection::IsConnected()
{
    if (!m_bInitialized || !m_pCommandProcessor)
        return false;
    return m_pCommandProcessor->IsConnected();
}

int32_t KPCConnection::GetConnectResult()
{
    // Before any processor exists there is no refusal to report.
    return m_pCommandProcessor ? m_pCommandProcessor->GetConnectResult() : 0;
}

KPCManager::KPCManager() {}

KPCManager::~KPCManager()
{
    m_mapConnections.clear();
}

KPCConnection* KPCManager::GetConnection(const std::string& name, bool create)
{
    auto it = m_mapConnections.find(name);
    if (it != m_mapConnections.end())
        return it->second.get();
    if (!create)
        return nullptr;
    std::unique_ptr<KPCConnection> connection(CreateConnection(name));
    if (!connection)
        return nullptr;
    // The connection is stored even when Initialize fails, and it always uses the window
    // transport.
    connection->Initialize(false, false, nullptr);
    return m_mapConnections.emplace(name, std::move(connection)).first->second.get();
}

bool KPCManager::RemoveConnection(const std::string& name)
{
    auto it = m_mapConnections.find(name);
    if (it == m_mapConnections.end())
        return false;
    // Erasing destroys the connection, whose processor disconnects as it goes.
    m_mapConnections.erase(it);
    return true;
}
