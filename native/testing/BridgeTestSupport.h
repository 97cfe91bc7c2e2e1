#pragma once
// In-process seam for the C interface: a state whose proxy sends through a
// loopback processor to a recording viewer, so the exact pack that a viewer
// receives and the answers it gives can be checked without a second process.
#include "ProtocolTestSupport.h"
#include "qk_connection_.h"
#include "qk_console_.h"
#include "qk_state.h"
#include "qk_viewer_.h"
#include "qorviWrapper.h"

#include <chrono>
#include <deque>

namespace btest {

// A recording viewer whose answers can be scripted per send, in order.
class ScriptedViewer : public ptest::RecordingViewer
{
public:
    std::deque<int> answers;   // taken one per command; the recorder's result after
    std::vector<std::chrono::steady_clock::time_point> times;
    std::function<void()> onCommand;   // runs inside the viewer while the console waits

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        times.push_back(std::chrono::steady_clock::now());
        int rc = RecordingViewer::HandleCommand(request, reply);
        if (onCommand)
            onCommand();
        if (!answers.empty()) {
            rc = answers.front();
            answers.pop_front();
        }
        return rc;
    }
};

class LoopbackState
{
public:
    LoopbackState() : state(qk_state_new(nullptr, nullptr))
    {
        loop.handler = &viewer;
        if (state)
            state->viewer->SetCommandProcessor(&loop);
    }
    ~LoopbackState()
    {
        if (state && qk::IsLiveState(state)) {
            state->viewer->SetCommandProcessor(state->connection->GetCommandProcessor());
            qk_state_delete(state);
        }
    }
    LoopbackState(const LoopbackState&) = delete;
    LoopbackState& operator=(const LoopbackState&) = delete;

    std::string Sent() const { return ptest::Describe(loop.lastCommand); }

    qk_state* state;
    ptest::LoopbackProcessor loop;
    ScriptedViewer viewer;
};

} // namespace btest
