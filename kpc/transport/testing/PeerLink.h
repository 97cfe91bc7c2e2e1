#pragma once
// How a cross-process test and its peer program set up their link, written
// once for every vocabulary: a connection over a handler and proxy the caller
// makes, connecting to a peer that is still starting, the peer's "ready"
// signal to the test, and the peer's serving loop with its life limit.
// Each peer keeps only its own handler, proxy and commands.
#include "EffectWait.h"
#include "IKPCCommandProcessor.h"
#include "KPCCommandProcessor.h"
#include "KPCConnection.h"
#include "MessagePump.h"
#include "ScopedHandle.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace peerlink {

// The protocol version both ends of every test link answer.
constexpr int32_t kVersion = 100;
// Further attempts, one second apart, while a peer program just started opens
// its window: under load a process can take many seconds to start.
constexpr int32_t kStartRetries = 30;
// A peer left alone ends by itself after this long.
constexpr DWORD kPeerLifeMs = 60000;

// A peer program's exit codes.
constexpr int kPeerDone = 0;
constexpr int kPeerNoWindow = 2;   // its link could not be opened
constexpr int kPeerLeftAlone = 3;  // its life ran out before the test ended it

// A proxy of the caller's vocabulary (Proxy) that addresses the application
// `peerId`: the proxy half of a test link.
template <class Proxy>
class ProxyTo : public Proxy
{
public:
    explicit ProxyTo(std::wstring peerId) : m_peerId(std::move(peerId)) {}
    std::wstring GetAppId() override { return m_peerId; }

private:
    std::wstring m_peerId;
};

// A hidden-window link over a handler and a proxy made by the caller (the link
// owns them); notes when it comes up and goes down.
class Connection : public KPCConnection
{
public:
    Connection(KPCCommandHandler* handler, KPCCommandProxy* proxy) : KPCConnection(handler, proxy) {}
    KPCCommandHandler* CreateCommandHandler() override { return nullptr; }
    KPCCommandProxy* CreateCommandProxy() override { return nullptr; }
    int32_t GetMethodVersion() override { return kVersion; }
    void OnConnected() override { wasConnected = true; }
    void OnDisconnected() override { disconnected = true; }

    // The peer's side: opens this side's link window for the test to find.
    bool Open() { return Initialize(false, false, nullptr); }
    // The test's side: reaches a peer program that may still be starting.
    bool ConnectToStartingPeer()
    {
        m_nRetryCount = kStartRetries;
        return Connect(nullptr);
    }
    // This side's link window; null before the link is opened.
    HWND Window() const
    {
        auto* processor = dynamic_cast<KPCCommandProcessor*>(GetCommandProcessor());
        return processor ? processor->GetHwnd() : nullptr;
    }

    bool wasConnected = false;
    bool disconnected = false;
};

// A peer program's life: opens its link for the test to find, serves it until
// done() holds or its life runs out, then graceMs more, so that a reply still
// on its way leaves before the process does. Returns the peer's exit code.
inline int Serve(Connection& link, const std::function<bool()>& done, DWORD graceMs = 0)
{
    if (!link.Open())
        return kPeerNoWindow;
    PumpMessagesUntil(done, kPeerLifeMs);
    if (graceMs)
        PumpMessagesUntil(nullptr, graceMs);
    return done() ? kPeerDone : kPeerLeftAlone;
}

// Tells the test that started this peer that it can be linked now: sets the
// event the test named (PeerProcess::WaitReady on the other side).
inline void SignalReady(const std::wstring& eventName)
{
    if (eventName.empty())
        return;
    if (const ScopedHandle event{OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName.c_str())})
        SetEvent(event.get());
}

// Dials until the peer answers, for up to waitMs: a listener is back only a
// moment after a link ends, and a peer program just started opens its own a
// moment late.
inline bool Redial(IKPCCommandProcessor& processor, DWORD waitMs = kEffectWaitMs, DWORD pauseMs = 100)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (processor.Connect(0, nullptr))
            return true;
        if (GetTickCount() - start >= waitMs)
            return false;
        PumpMessagesUntil(nullptr, pauseMs);
    }
}

inline void CALLBACK QuitAtLifeEnd(HWND, UINT, UINT_PTR, DWORD)
{
    PostQuitMessage(kPeerLeftAlone);
}

// A peer program's message loop: runs until a WM_QUIT, at the latest after
// lifeMs; returns the quit code.
inline int RunMessageLoop(UINT lifeMs)
{
    SetTimer(nullptr, 0, lifeMs, QuitAtLifeEnd);
    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

} // namespace peerlink
