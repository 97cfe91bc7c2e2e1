#include "NodeRegistry.h"

#include "NodePeerWatch.h"
#include "qk_state.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace qknode {

namespace {

struct Callback
{
    napi_threadsafe_function tsfn = nullptr;
    napi_ref fnRef = nullptr;   // synchronous callbacks only
};

struct StateEntry
{
    napi_env env = nullptr;
    DWORD thread = 0;
    uint64_t serial = 0;   // tells a state from a later one at the same address
    std::map<std::string, Callback> callbacks;   // by callback name, byte order
    bool linkUp = false;
    int due = 0;            // calls queued and not yet run
    bool holding = false;   // whether the thread-safe functions are referenced
    // Watches the linked peer while the link is up. Owned here, but deleted only
    // where Node-API may run: never by the registry's own destruction at unload.
    PeerWatch* watch = nullptr;
};

// A queued call, with the state it counts against.
struct QueuedCall
{
    uint64_t state;
    uint64_t serial;
    CallItem item;
};

// Function-local statics: created on first use, and their destruction at unload
// frees only memory (no Node-API call may run then).
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<uint64_t, StateEntry>& Registry()
{
    static std::map<uint64_t, StateEntry> g_callbackFunctions;
    return g_callbackFunctions;
}

std::set<napi_env>& WatchedEnvironments()
{
    static std::set<napi_env> envs;
    return envs;
}

uint64_t Key(qk_state* state)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(state));
}

// Brings the references of the state's thread-safe functions in line with whether
// it should keep the loop alive. Referencing is done on the environment's own
// thread only; elsewhere it waits for the next change seen there.
void UpdateHold(StateEntry& entry)
{
    const bool wanted = entry.linkUp || entry.due > 0;
    if (wanted == entry.holding || entry.thread != GetCurrentThreadId())
        return;
    for (auto& named : entry.callbacks) {
        if (named.second.tsfn == nullptr)
            continue;
        if (wanted)
            napi_ref_threadsafe_function(entry.env, named.second.tsfn);
        else
            napi_unref_threadsafe_function(entry.env, named.second.tsfn);
    }
    entry.holding = wanted;
}

void Drop(napi_env env, Callback& cb, napi_threadsafe_function_release_mode mode)
{
    if (cb.tsfn)
        napi_release_threadsafe_function(cb.tsfn, mode);
    if (cb.fnRef)
        napi_delete_reference(env, cb.fnRef);
    cb = Callback();
}

// The environment is ending (its thread leaves, or the process ends): its thread-safe
// functions are being closed by Node itself, so they are only forgotten here, and the
// links that JavaScript never deleted are closed on their own thread.
void OnEnvironmentEnd(void* arg)
{
    napi_env env = static_cast<napi_env>(arg);
    std::vector<qk_state*> orphans;
    std::vector<PeerWatch*> watches;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        auto& registry = Registry();
        for (auto it = registry.begin(); it != registry.end();) {
            if (it->second.env == env) {
                orphans.push_back(reinterpret_cast<qk_state*>(static_cast<uintptr_t>(it->first)));
                if (it->second.watch)
                    watches.push_back(it->second.watch);
                it = registry.erase(it);
            } else {
                ++it;
            }
        }
        WatchedEnvironments().erase(env);
    }
    for (PeerWatch* watch : watches) {
        watch->Abandon();
        delete watch;
    }
    for (qk_state* state : orphans)
        qk_state_delete(state);
}

// The watched peer has gone without a word: its link counts as down from here
// on, so the calls it still owes, which will never come, keep nothing alive.
void OnPeerGone(PeerWatch* watch)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        for (auto& keyed : Registry()) {
            StateEntry& entry = keyed.second;
            if (entry.watch != watch)
                continue;
            found = true;
            entry.watch = nullptr;
            entry.linkUp = false;
            UpdateHold(entry);
            break;
        }
    }
    if (found)
        delete watch;
}

}  // namespace

void AddState(qk_state* state, napi_env env)
{
    std::lock_guard<std::mutex> hold(RegistryLock());
    static uint64_t serial = 0;
    StateEntry& entry = Registry()[Key(state)];
    entry = StateEntry();
    entry.env = env;
    entry.thread = GetCurrentThreadId();
    entry.serial = ++serial;
}

StateCheck CheckState(uint64_t address)
{
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto it = Registry().find(address);
    if (it == Registry().end())
        return StateCheck::Unknown;
    return it->second.thread == GetCurrentThreadId() ? StateCheck::Live : StateCheck::OtherThread;
}

void RemoveState(qk_state* state)
{
    StateEntry entry;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        auto it = Registry().find(Key(state));
        if (it == Registry().end())
            return;
        entry = std::move(it->second);
        Registry().erase(it);
    }
    delete entry.watch;
    // In name order; calls still queued are not delivered.
    for (auto& named : entry.callbacks)
        Drop(entry.env, named.second, napi_tsfn_abort);
}

void StoreCallback(qk_state* state, const std::string& name, napi_threadsafe_function tsfn, napi_ref fnRef)
{
    Callback old;
    napi_env env = nullptr;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        auto it = Registry().find(Key(state));
        if (it == Registry().end())
            return;
        env = it->second.env;
        Callback& slot = it->second.callbacks[name];
        old = slot;
        slot.tsfn = tsfn;
        slot.fnRef = fnRef;
        // Made referenced, on this (the state's) thread.
        if (tsfn && !it->second.holding)
            napi_unref_threadsafe_function(env, tsfn);
    }
    // Released, not aborted: a completion already queued for it still runs.
    Drop(env, old, napi_tsfn_release);
}

// Counts a queued call as due (or no longer due, by -1) against its state.
void CountDue(uint64_t state, uint64_t serial, int change)
{
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto it = Registry().find(state);
    if (it == Registry().end() || it->second.serial != serial)
        return;
    it->second.due += change;
    UpdateHold(it->second);
}

bool QueueCall(qk_state* state, const char* name, CallItem item)
{
    napi_threadsafe_function tsfn = nullptr;
    uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        auto it = Registry().find(Key(state));
        if (it == Registry().end())
            return false;
        auto cb = it->second.callbacks.find(name);
        if (cb == it->second.callbacks.end() || cb->second.tsfn == nullptr)
            return false;
        tsfn = cb->second.tsfn;
        serial = it->second.serial;
        // Held before the call is queued: the loop must not end with it unrun.
        ++it->second.due;
        UpdateHold(it->second);
    }
    auto* queued = new QueuedCall{Key(state), serial, std::move(item)};
    if (napi_call_threadsafe_function(tsfn, queued, napi_tsfn_blocking) != napi_ok) {
        delete queued;
        CountDue(Key(state), serial, -1);
        return false;
    }
    return true;
}

void RunQueuedCall(napi_env env, napi_value jsCallback, void*, void* data)
{
    auto* queued = static_cast<QueuedCall*>(data);
    // Without an environment Node is closing the function, and with it the others
    // of the state: nothing is referenced or unreferenced then.
    if (env != nullptr) {
        if (jsCallback != nullptr)
            queued->item(env, jsCallback);
        CountDue(queued->state, queued->serial, -1);
    }
    delete queued;
}

void SetLinkUp(qk_state* state, bool up)
{
    HWND peer = nullptr;
    PeerProcessRef process;
    const bool linked = up && qk::LinkedPeer(state, peer, process);
    PeerWatch* ended = nullptr;
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        auto it = Registry().find(Key(state));
        if (it == Registry().end())
            return;
        StateEntry& entry = it->second;
        entry.linkUp = up;
        // The link is down or has another peer: the old peer's watch ends.
        if (entry.watch && (!linked || entry.watch->Window() != peer))
            ended = std::exchange(entry.watch, nullptr);
        if (linked && !entry.watch && entry.thread == GetCurrentThreadId())
            entry.watch = PeerWatch::Start(entry.env, peer, std::move(process), OnPeerGone).release();
        UpdateHold(entry);
    }
    // Outside the lock: it waits for the watch's thread.
    delete ended;
}

bool FindSyncCallback(qk_state* state, const char* name, napi_env& env, napi_ref& fnRef)
{
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto it = Registry().find(Key(state));
    if (it == Registry().end() || it->second.thread != GetCurrentThreadId())
        return false;
    auto cb = it->second.callbacks.find(name);
    if (cb == it->second.callbacks.end() || cb->second.fnRef == nullptr)
        return false;
    env = it->second.env;
    fnRef = cb->second.fnRef;
    return true;
}

void WatchEnvironment(napi_env env)
{
    {
        std::lock_guard<std::mutex> hold(RegistryLock());
        if (!WatchedEnvironments().insert(env).second)
            return;
    }
    napi_add_env_cleanup_hook(env, OnEnvironmentEnd, env);
}

}  // namespace qknode
