#pragma once
// Watches the peer of a linked state. A peer that dies says nothing: its link
// window simply goes, and no message would ever tell the state's thread. A
// thread of the watch waits on the peer's process and looks at its window now
// and then; once either has gone it queues one call to the state's thread. The
// watch never keeps the event loop alive by itself.
#include "SharedBlock.h"

#include <node_api.h>
#include <windows.h>

#include <memory>
#include <thread>

namespace qknode {

class PeerWatch
{
public:
    // Runs on the environment's thread once the peer has gone, unless the watch
    // was ended first; it may delete the watch.
    using Gone = void (*)(PeerWatch* watch);

    // Null when the watch could not be set up. On the environment's thread.
    static std::unique_ptr<PeerWatch> Start(napi_env env, HWND window, PeerProcessRef process, Gone gone);
    // Ends the watch (no call comes after); on the environment's thread.
    ~PeerWatch();
    PeerWatch(const PeerWatch&) = delete;
    PeerWatch& operator=(const PeerWatch&) = delete;

    HWND Window() const { return m_window; }
    // The environment is ending and Node closes the watch's thread-safe function
    // itself: the watch only stops its thread, and may then be deleted.
    void Abandon();

private:
    PeerWatch(HWND window, PeerProcessRef process, Gone gone);
    void Watch();
    void StopThread();
    static void RunGone(napi_env env, napi_value, void* context, void*);

    const HWND m_window;
    const PeerProcessRef m_process;   // null when it could not be opened
    const Gone m_gone;
    ScopedHandle m_stop;
    napi_threadsafe_function m_tell = nullptr;
    std::thread m_thread;
};

}  // namespace qknode
