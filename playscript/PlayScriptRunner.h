#pragma once
// Runs one received script on the viewer side: records the text when asked
// to, reads it, runs its commands against the handler (append commands in
// batches by priority), appends a run log line when asked to, and returns one
// handler result code.
#include "KPCScriptRunnerService.h"

#include <string>

class KPCZelkViewerCommandHandler;

class PlayScriptRunner
{
public:
    // An exception from a viewer operation passes through; an open append
    // bracket is closed first and, in logging mode, the records so far are written.
    int Run(const std::string& script, KPCZelkViewerCommandHandler& handler);
};

// The player as the viewer dispatcher's script service: one runner per script.
// Holds nothing, so one instance may serve any number of handlers.
class PlayScriptService final : public KPCScriptRunnerService
{
public:
    int Run(const std::string& script, KPCZelkViewerCommandHandler& handler) override
    {
        PlayScriptRunner runner;
        return runner.Run(script, handler);
    }
};
