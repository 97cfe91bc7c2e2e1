#pragma once
// The 17 JavaScript callback setters. Completions and connection events are queued
// on a thread-safe function and run when the JavaScript thread next runs queued
// calls; the ten console callbacks run at once on the JavaScript thread (they are
// called while that thread retrieves window messages) so that their result and
// outputs become the console's answer.
#include "qorviWrapper.h"

#include <node_api.h>

namespace qknode {

// Installs the connection trampolines on a new state, so that the module knows
// whether its link is up even before JavaScript sets a connection callback.
void WatchLink(qk_state* state);

napi_value ConnOnConnected(napi_env env, napi_callback_info info);
napi_value ConnOnDisconnected(napi_env env, napi_callback_info info);
napi_value ViewerOnModelLoadedAsync(napi_env env, napi_callback_info info);
napi_value ViewerOnStartPairViewAsyncFinished(napi_env env, napi_callback_info info);
napi_value ViewerOnEndPairViewAsyncFinished(napi_env env, napi_callback_info info);
napi_value ViewerOnPlayScriptFinished(napi_env env, napi_callback_info info);
napi_value ViewerOnCaptViewAsyncFinished(napi_env env, napi_callback_info info);
napi_value ConsoleOnIsModelLoaded(napi_env env, napi_callback_info info);
napi_value ConsoleOnLoadModel(napi_env env, napi_callback_info info);
napi_value ConsoleOnSelRelated(napi_env env, napi_callback_info info);
napi_value ConsoleOnSyncCamera(napi_env env, napi_callback_info info);
napi_value ConsoleOnNotifyReady(napi_env env, napi_callback_info info);
napi_value ConsoleOnNotifyTermination(napi_env env, napi_callback_info info);
napi_value ConsoleOnNotifyWarning(napi_env env, napi_callback_info info);
napi_value ConsoleOnExportCheckResults(napi_env env, napi_callback_info info);
napi_value ConsoleOnShowWindow(napi_env env, napi_callback_info info);
napi_value ConsoleOnTerminate(napi_env env, napi_callback_info info);

}  // namespace qknode
