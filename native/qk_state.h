#pragma once
// The bridge's per-link handle and the rules that keep it safe to call from
// anywhere: only live states on their own thread are used, and a state is never
// freed while one of its calls or callbacks is on the stack.
#include "SharedBlock.h"
#include "qorviWrapper.h"

#include <windows.h>

class qk_connection_;
class qk_console_;
class qk_viewer_;

struct qk_state
{
    qk_connection_* connection = nullptr;
    qk_console_* console = nullptr;
    qk_viewer_* viewer = nullptr;

    // The thread that made the state; its window belongs to that thread.
    DWORD ownerThread = 0;
    // Exports and callbacks of this state now on the stack.
    int depth = 0;
    // Callbacks of this state now on the stack (their processor lies below them).
    int callbackDepth = 0;
    // Holders that named the state and still run (see StatePin): not entries.
    int pins = 0;
    // A top-level delete is disconnecting: callbacks still run.
    bool deleting = false;
    // Deleted: answers as a link that is down until it is really freed.
    bool dead = false;
};

namespace qk {

// Makes the state known to the live set.
void RegisterState(qk_state* state);
// Takes the state out of the live set and frees it with its connection.
void DestroyState(qk_state* state);
// Whether the state is in the live set (any thread may ask).
bool IsLiveState(qk_state* state);

// The peer a state of this thread is linked to: its window and its process as
// the link keeps it (null when it could not be opened). False when the state
// is not usable here or its peer's window is gone.
bool LinkedPeer(qk_state* state, HWND& window, PeerProcessRef& process);

// Replaces the 500 ms sleep between busy retries (null restores it): lets a
// test hold the retry until another process has done its part.
using BusyWait = void (*)();
void SetBusyWaitForTests(BusyWait wait);

// One export or callback of a state on the stack. A state that is unknown,
// deleted, or owned by another thread is not usable; a delete asked for while
// entries or pins remain runs when the last one leaves.
class StateEntry
{
public:
    enum Kind { Export, Callback };
    StateEntry(qk_state* state, Kind kind);
    ~StateEntry();
    StateEntry(const StateEntry&) = delete;
    StateEntry& operator=(const StateEntry&) = delete;

    // Live, on its own thread and not deleted.
    bool Usable() const { return m_state && !m_state->dead; }
    // No other entry of this state is below this one.
    bool Outermost() const { return m_state && m_state->depth == 1; }
    qk_state* State() const { return m_state; }

private:
    qk_state* m_state;   // null when the state is not ours to touch
    Kind m_kind;
};

// Keeps a live state of this thread allocated while it lives, without entering
// it: a caller that goes on reading its own input after naming the state, input
// whose reading may run code that deletes the state, holds one for as long as it
// uses the state. A delete asked for meanwhile marks the state dead (it answers as
// down) and frees it when the last pin or entry leaves, so its address names no
// other state in between.
class StatePin
{
public:
    StatePin() = default;
    ~StatePin() { Release(); }
    StatePin(const StatePin&) = delete;
    StatePin& operator=(const StatePin&) = delete;

    // False, holding nothing, when the state is not live on this thread.
    bool Hold(qk_state* state);
    void Release();

private:
    qk_state* m_state = nullptr;
};

} // namespace qk
