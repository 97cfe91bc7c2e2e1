/*
 * Declares the Node-API callbacks behind the JavaScript module's functions and the table that
 * names them for export. Each function takes the environment and call information and returns a
 * napi_value, so all of them fit napi_callback and can be listed in kExportedFunctions. The table
 * holds 81 name and callback pairs, as many as there are declarations here. The On* setters listed
 * here are the ones NodeCallbacks.cpp defines through its setter macros; declaring them again
 * here, with the same signatures, puts every exported callback in one place for the table.
 */
#pragma once
// The native side of every function of the JavaScript module.
#include <node_api.h>

namespace qknode {

napi_value StateNew(napi_env env, napi_callback_info info);
napi_value StateDelete(napi_env env, napi_callback_info info);
napi_value InfoGetInterfaceVer(napi_env env, napi_callback_info info);
napi_value ConnSetRetryCount(napi_env env, napi_callback_info info);
napi_value ConnConnect(napi_env env, napi_callback_info info);
napi_value ConnIsConnected(napi_env env, napi_callback_info info);
// Defined in NodeCallbacks.cpp as a queued setter: its arguments are a state and a function,
// stored and later run on the JavaScript thread.
napi_value ConnOnConnected(napi_env env, napi_callback_info info);
napi_value ConnDisconnect(napi_env env, napi_callback_info info);
napi_value ConnOnDisconnected(napi_env env, napi_callback_info info);
napi_value ViewerSetCamera(napi_env env, napi_callback_info info);
napi_value ViewerSetCameraAsync(napi_env env, napi_callback_info info);
napi_value ViewerLoadModel(napi_env env, napi_callback_info info);
napi_value ViewerLoadModelAsync(napi_env env, napi_callback_info info);
napi_value ViewerUnloadModel(napi_env env, napi_callback_info info);
napi_value ViewerIsModelLoaded(napi_env env, napi_callback_info info);
// Like the other ViewerOn* setters here, defined as a queued setter, so the JavaScript function
// runs after the C library's completion has been queued.
napi_value ViewerOnModelLoadedAsync(napi_env env, napi_callback_info info);
napi_value ViewerGetModelViewProj(napi_env env, napi_callback_info info);
napi_value ViewerStartPairView(napi_env env, napi_callback_info info);
napi_value ViewerStartPairViewAsync(napi_env env, napi_callback_info info);
napi_value ViewerOnStartPairViewAsyncFinished(napi_env env, napi_callback_info info);
napi_value ViewerSetPairViewState(napi_env env, napi_callback_info info);
napi_value ViewerEndPairView(napi_env env, napi_callback_info info);
napi_value ViewerEndPairViewAsync(napi_env env, napi_callback_info info);
napi_value ViewerOnEndPairViewAsyncFinished(napi_env env, napi_callback_info info);
napi_value ViewerPlayScriptAsync(napi_env env, napi_callback_info info);
napi_value ViewerOnPlayScriptFinished(napi_env env, napi_callback_info info);
napi_value ViewerStartHl(napi_env env, napi_callback_info info);
napi_value ViewerEndHl(napi_env env, napi_callback_info info);
napi_value ViewerHlElems(napi_env env, napi_callback_info info);
napi_value ViewerHlRefElems(napi_env env, napi_callback_info info);
napi_value ViewerRemoveHlElems(napi_env env, napi_callback_info info);
napi_value ViewerHlArrow(napi_env env, napi_callback_info info);
napi_value ViewerHlCircle(napi_env env, napi_callback_info info);
napi_value ViewerHlText(napi_env env, napi_callback_info info);
napi_value ViewerHlPoints(napi_env env, napi_callback_info info);
napi_value ViewerHlPointsF(napi_env env, napi_callback_info info);
napi_value ViewerHlPolyline(napi_env env, napi_callback_info info);
napi_value ViewerHlPolylines(napi_env env, napi_callback_info info);
napi_value ViewerHlPolygon(napi_env env, napi_callback_info info);
napi_value ViewerHlPolygonF(napi_env env, napi_callback_info info);
napi_value ViewerZoomToHl(napi_env env, napi_callback_info info);
napi_value ViewerClearHl(napi_env env, napi_callback_info info);
napi_value ViewerAroundHl(napi_env env, napi_callback_info info);
napi_value ViewerSetViewDir(napi_env env, napi_callback_info info);
napi_value ViewerStartSec(napi_env env, napi_callback_info info);
napi_value ViewerGetSec(napi_env env, napi_callback_info info);
napi_value ViewerSetSecState(napi_env env, napi_callback_info info);
napi_value ViewerEndSec(napi_env env, napi_callback_info info);
napi_value ViewerCaptView(napi_env env, napi_callback_info info);
napi_value ViewerCaptViewAsync(napi_env env, napi_callback_info info);
napi_value ViewerOnCaptViewAsyncFinished(napi_env env, napi_callback_info info);
napi_value ViewerExportPvxData(napi_env env, napi_callback_info info);
napi_value ViewerGetDataInfo(napi_env env, napi_callback_info info);
napi_value ViewerWriteToStorage(napi_env env, napi_callback_info info);
napi_value ViewerReadFromStorage(napi_env env, napi_callback_info info);
napi_value ViewerSetToStorage(napi_env env, napi_callback_info info);
napi_value ViewerGetFromStorage(napi_env env, napi_callback_info info);
napi_value ViewerSetProperty(napi_env env, napi_callback_info info);
napi_value ViewerGetProperty(napi_env env, napi_callback_info info);
napi_value ViewerNotifyBeforeChecking(napi_env env, napi_callback_info info);
napi_value ViewerNotifyAfterChecking(napi_env env, napi_callback_info info);
napi_value ViewerNotifyReady(napi_env env, napi_callback_info info);
napi_value ViewerNotifyReadyAsync(napi_env env, napi_callback_info info);
napi_value ViewerNotifyTermination(napi_env env, napi_callback_info info);
// These three console setters sit among the viewer functions but are defined, like the others in
// NodeCallbacks.cpp, as console setters whose function runs at once and returns the console's
// answer.
napi_value ConsoleOnNotifyWarning(napi_env env, napi_callback_info info);
napi_value ConsoleOnExportCheckResults(napi_env env, napi_callback_info info);
napi_value ConsoleOnShowWindow(napi_env env, napi_callback_info info);
napi_value ViewerShowWindow(napi_env env, napi_callback_info info);
napi_value ViewerTerminate(napi_env env, napi_callback_info info);
napi_value ViewerNotifyModelLoaded(napi_env env, napi_callback_info info);
napi_value ViewerGetViewerType(napi_env env, napi_callback_info info);
napi_value ViewerSetModelViewProj(napi_env env, napi_callback_info info);
napi_value ViewerGetShadingState(napi_env env, napi_callback_info info);
napi_value ViewerSetShadingState(napi_env env, napi_callback_info info);
// Console setters: they also keep a strong reference to the function, because RunNow calls it
// directly.
napi_value ConsoleOnIsModelLoaded(napi_env env, napi_callback_info info);
napi_value ConsoleOnLoadModel(napi_env env, napi_callback_info info);
napi_value ConsoleOnSelRelated(napi_env env, napi_callback_info info);
napi_value ConsoleOnSyncCamera(napi_env env, napi_callback_info info);
napi_value ConsoleOnNotifyReady(napi_env env, napi_callback_info info);
napi_value ConsoleOnTerminate(napi_env env, napi_callback_info info);
napi_value ConsoleOnNotifyTermination(napi_env env, napi_callback_info info);

// One entry of the export table: the property name set on the exports object and the native
// function behind it.
struct ExportedFunction
{
    // The JavaScript property name under which the callback is exported.
    const char* name;
    // Called by Node-API with the environment and call information whenever JavaScript calls that
    // property.
    napi_callback callback;
};

// The 81 functions in the order they are set on the exports object.
extern const ExportedFunction kExportedFunctions[81];

}  // namespace qknode
