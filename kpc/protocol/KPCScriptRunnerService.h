#pragma once
// What the viewer-side dispatcher calls to run a received script. The script
// player implements it; whoever builds the viewer hands one in, so this layer
// never sees the player itself.
#include <string>

class KPCZelkViewerCommandHandler;

class KPCScriptRunnerService
{
public:
    // Runs the script's commands against the handler on the calling thread and
    // returns the handler result code for "PlayScript".
    virtual int Run(const std::string& script, KPCZelkViewerCommandHandler& handler) = 0;

protected:
    ~KPCScriptRunnerService() = default;
};
