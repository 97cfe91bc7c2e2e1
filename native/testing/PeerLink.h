#pragma once
// The link of a test peer: the peer makes its handler and proxy itself and
// only notes when the link comes up and goes down.
#include "KPCConnection.h"

class PeerLink : public KPCConnection
{
public:
    PeerLink(KPCCommandHandler* handler, KPCCommandProxy* proxy) : KPCConnection(handler, proxy) {}
    KPCCommandHandler* CreateCommandHandler() override { return nullptr; }
    KPCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int32_t GetMethodVersion() override { return 100; }
    void OnConnected() override { wasConnected = true; }
    void OnDisconnected() override { disconnected = true; }

    bool wasConnected = false;
    bool disconnected = false;
};
