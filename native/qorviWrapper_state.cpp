// State, information, connection and callback setters of the C interface.
#include "qk_connection_.h"
#include "qk_console_.h"
#include "qk_state.h"
#include "qk_viewer_.h"

#include <new>

using qk::StateEntry;

namespace {

// Runs a setter on a usable state; anything else is ignored.
template <class Set>
void Setter(qk_state* state, const Set& set)
{
    // Creates and destroys qk_state objects and routes connection calls and callback registrations
    // to the connection, console handler and viewer proxy that a state holds. Each export first
    // opens a StateEntry in Export mode and touches the state only when the entry is Usable;
    // otherwise it returns its fixed answer, which the tests show for null, unknown, deleted and
    // foreign-thread states. Delete and connect also ask whether the entry is the outermost one of
    // this state, so while a callback of the state is on the stack, delete only marks it dead and
    // connect refuses. Exports with a result catch every exception and answer as down.
    StateEntry entry(state, StateEntry::Export);
    if (entry.Usable())
        set(*state);
}

} // namespace

extern "C" {

// Returns null on any failure, freeing whatever was built; RegisterState runs last, so only a
// complete state is ever registered.
qk_state* qk_state_new(const char* consoleAppId, const char* viewerAppId)
{
    qk_state* state = nullptr;
    try {
        state = new qk_state;
        // Recording the creating thread lets later entries refuse other threads, as the thread
        // test shows.
        state->ownerThread = GetCurrentThreadId();
        state->connection = new qk_connection_(consoleAppId, viewerAppId);
        if (state->connection->Initialize(false, false, nullptr)) {
            // dynamic_cast yields null when the handler or proxy is not of the expected type,
            // which the check below treats as failure.
            state->console = dynamic_cast<qk_console_*>(state->connection->GetCommandHandler());
            state->viewer = dynamic_cast<qk_viewer_*>(state->connection->GetCommandProxy());
        }
        if (!state->console || !state->viewer) {
            delete state->connection;
            delete state;
            return nullptr;
        }
        qk::RegisterState(state);
        return state;
    } catch (...) {
        // new may have thrown before state was set, so the connection is freed only when a state
        // exists.
        if (state)
            delete state->connection;
        delete state;
        return nullptr;
    }
}

void qk_state_delete(qk_state* state)
{
    try {
        StateEntry entry(state, StateEntry::Export);
        // deleting makes a second delete that arrives during the disconnect below return at once.
        if (!entry.Usable() || state->deleting)
            return;
        if (!entry.Outermost() || state->pins != 0) {
            // Something of this state is on the stack, or a caller that named it
            // still runs: free it when that returns.
            state->dead = true;
            return;
        }
        // Set before Disconnect so that a delete or connect made from inside the disconnected
        // callback returns early.
        state->deleting = true;
        // The peer is told and the disconnected callback runs now, inside this call.
        if (state->connection->IsConnected())
            state->connection->Disconnect();
        state->dead = true;
        // The entry frees the state as it leaves.
    } catch (...) {
    }
}

int qk_info_getinterfacever(void)
{
    return kQkInterfaceVersion;
}

int qk_conn_connect(qk_state* state)
{
    try {
        StateEntry entry(state, StateEntry::Export);
        // Connecting replaces the processor and its window, so never while
        // anything of this state (a callback's processor) is on the stack.
        if (!entry.Usable() || state->deleting || !entry.Outermost())
            return 1;
        // Connect reports success as true; with a retry count of -1 the tests show it failing at
        // once.
        return state->connection->Connect(nullptr) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int qk_conn_disconnect(qk_state* state)
{
    try {
        StateEntry entry(state, StateEntry::Export);
        if (!entry.Usable())
            return 1;
        // The tests show disconnecting a connection that never came up returning 0 without running
        // the disconnected callback.
        return state->connection->Disconnect() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int qk_conn_isconnected(qk_state* state)
{
    try {
        StateEntry entry(state, StateEntry::Export);
        if (!entry.Usable())
            return 0;
        // Any state that is not usable also answers 0, the same as a live but unconnected one.
        return state->connection->IsConnected() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void qk_conn_setretrycount(qk_state* state, int retryCount)
{
    // The count goes straight into the connection; the tests read it back as 0 when no setter ran.
    Setter(state, [&](qk_state& s) { s.connection->m_nRetryCount = retryCount; });
}

void qk_conn_onconnected(qk_state* state, qk_conn_callback callback)
{
    // The exported handle is registered with the callback, so callbacks receive the same pointer
    // the caller holds.
    Setter(state, [&](qk_state& s) { s.connection->SetOnConnected(state, callback); });
}

void qk_conn_ondisconnected(qk_state* state, qk_conn_callback callback)
{
    Setter(state, [&](qk_state& s) { s.connection->SetOnDisconnected(state, callback); });
}

void qk_console_onismodelloaded(qk_state* state, qk_console_ismodelloaded_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnIsModelLoaded(state, callback); });
}

void qk_console_onloadmodel(qk_state* state, qk_console_loadmodel_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnLoadModel(state, callback); });
}

void qk_console_onselrelated(qk_state* state, qk_console_selrelated_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnSelRelated(state, callback); });
}

void qk_console_onsynccamera(qk_state* state, qk_console_synccamera_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnSyncCamera(state, callback); });
}

void qk_console_onnotifyready(qk_state* state, qk_console_notifyready_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnNotifyReady(state, callback); });
}

void qk_console_onnotifytermination(qk_state* state, qk_console_notifytermination_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnNotifyTermination(state, callback); });
}

void qk_console_onnotifywarning(qk_state* state, qk_console_notifywarning_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnNotifyWarning(state, callback); });
}

void qk_console_onexportcheckresults(qk_state* state, qk_console_exportcheckresults_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnExportCheckResults(state, callback); });
}

void qk_console_onshowwindow(qk_state* state, qk_console_showwindow_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnShowWindow(state, callback); });
}

void qk_console_onterminate(qk_state* state, qk_console_terminate_callback callback)
{
    Setter(state, [&](qk_state& s) { s.console->SetOnTerminate(state, callback); });
}

// Passing null clears a completion callback; the tests show a cleared one running nothing.
void qk_viewer_onmodelloadedasync(qk_state* state, qk_viewer_modelloadedasync_callback callback)
{
    Setter(state, [&](qk_state& s) { s.viewer->SetOnModelLoadedAsync(state, callback); });
}

void qk_viewer_onplayscriptfinished(qk_state* state, qk_viewer_finished_callback callback)
{
    Setter(state, [&](qk_state& s) { s.viewer->SetOnPlayScriptFinished(state, callback); });
}

void qk_viewer_oncaptviewasyncfinished(qk_state* state, qk_viewer_finished_callback callback)
{
    Setter(state, [&](qk_state& s) { s.viewer->SetOnCaptViewFinished(state, callback); });
}

void qk_viewer_onstartpairviewasyncfinished(qk_state* state, qk_viewer_finished_callback callback)
{
    Setter(state, [&](qk_state& s) { s.viewer->SetOnStartPairViewFinished(state, callback); });
}

void qk_viewer_onendpairviewasyncfinished(qk_state* state, qk_viewer_finished_callback callback)
{
    Setter(state, [&](qk_state& s) { s.viewer->SetOnEndPairViewFinished(state, callback); });
}

} // extern "C"
