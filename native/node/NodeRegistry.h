#pragma once
// The process-wide record of the states made from JavaScript and of the callbacks
// set for each. Every Node environment of the process (worker threads included)
// shares it, so it is guarded by a lock; a state belongs to the environment and
// thread that made it and is dropped with that environment.
#include "qorviWrapper.h"

#include <node_api.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qknode {

enum class StateCheck { Live, Unknown, OtherThread };

void AddState(qk_state* state, napi_env env);
StateCheck CheckState(uint64_t address);
// Forgets the state and aborts its callbacks (queued calls are dropped).
void RemoveState(qk_state* state);

// Stores a callback under the state and name; a callback stored before is
// released, so calls already queued for it still run. fnRef: a reference to the
// JavaScript function for callbacks that answer synchronously, else null.
void StoreCallback(qk_state* state, const std::string& name, napi_threadsafe_function tsfn, napi_ref fnRef);

// Queues a call of the callback stored under the state and name; false when there
// is none or it no longer takes calls (the item is then not run).
using CallItem = std::function<void(napi_env env, napi_value callback)>;
bool QueueCall(qk_state* state, const char* name, CallItem item);

// The call function of every callback's thread-safe function: runs a queued item,
// or only frees it when the environment is already gone.
void RunQueuedCall(napi_env env, napi_value jsCallback, void* context, void* data);

// Like an open socket, a state keeps its thread's event loop alive only while its
// link is up or a call queued for it has yet to run; otherwise its thread-safe
// functions are unreferenced, so a script or worker that ends with an idle state ends.
// Called on the state's thread whenever the link may have come up or gone down.
// While it is up the peer is watched: once the peer's process has ended or its
// window has gone, the link counts as down though the peer said nothing, and the
// completions it still owes hold nothing.
void SetLinkUp(qk_state* state, bool up);

// The environment and JavaScript function of a synchronous callback, when one is
// stored under the state and name and this is the state's thread.
bool FindSyncCallback(qk_state* state, const char* name, napi_env& env, napi_ref& fnRef);

// Registers, once per environment, the hook that drops its states when it ends.
void WatchEnvironment(napi_env env);

}  // namespace qknode
