#pragma once
// One link to a peer application: owns its handler, proxy and processor.
#include "IKPCCommandProcessor.h"
#include "KPCCommandEnds.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class KPCConnection
{
public:
    // Takes ownership of either object; null ones come from the factory operations.
    KPCConnection(KPCCommandHandler* handler = nullptr, KPCCommandProxy* proxy = nullptr);
    virtual ~KPCConnection();
    KPCConnection(const KPCConnection&) = delete;
    KPCConnection& operator=(const KPCConnection&) = delete;

    virtual KPCCommandHandler* CreateCommandHandler() = 0;
    virtual KPCCommandProxy* CreateCommandProxy() = 0;
    // Protocol version of the link: major * 100 + minor.
    virtual int32_t GetMethodVersion() = 0;
    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    // Raised only by the named-pipe transport.
    virtual void OnAsyncCommandFailed(int32_t code) { (void)code; }

    // Builds a new processor (replacing the current one) and wires the link.
    bool Initialize(bool remote, bool openPipeAccess, SECURITY_ATTRIBUTES* pipeSecurity);
    // Re-builds the processor, then tries retry count + 1 times, 1000 ms apart.
    bool Connect(const wchar_t* serverName);
    bool ConnectWithWnd(HWND peerWnd);
    bool Disconnect();
    bool IsConnected();
    int32_t GetConnectResult();

    KPCCommandHandler* GetCommandHandler() const { return m_pCommandHandler.get(); }
    KPCCommandProxy* GetCommandProxy() const { return m_pCommandProxy.get(); }
    IKPCCommandProcessor* GetCommandProcessor() const { return m_pCommandProcessor.get(); }

    // Further attempts after the first; written directly by the application.
    int32_t m_nRetryCount;

private:
    bool m_bInitialized;
    bool m_bRemote;
    bool m_bOpenPipeAccess;
    SECURITY_ATTRIBUTES* m_pPipeSecurity;
    // Torn down by the destructor in its own order (processor first).
    std::unique_ptr<KPCCommandHandler, kpc::CommandEndDelete> m_pCommandHandler;
    std::unique_ptr<KPCCommandProxy, kpc::CommandEndDelete> m_pCommandProxy;
    std::unique_ptr<IKPCCommandProcessor> m_pCommandProcessor;
};

// Named connections, made on demand by the application's factory.
class KPCManager
{
public:
    KPCManager();
    ~KPCManager();
    KPCManager(const KPCManager&) = delete;
    KPCManager& operator=(const KPCManager&) = delete;

    virtual KPCConnection* CreateConnection(const std::string& name) = 0;

    KPCConnection* GetConnection(const std::string& name, bool create);
    bool RemoveConnection(const std::string& name);

private:
    std::map<std::string, std::unique_ptr<KPCConnection>> m_mapConnections;
};
