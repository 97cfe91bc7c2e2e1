#pragma once
// Runs one received script on the viewer side: records the text when asked
// to, reads it, runs its commands against the handler (append commands in
// batches by priority), appends a run log line when asked to, and returns one
// handler result code.
//
// Declared here, beside the dispatcher whose "PlayScript" creates one per
// script; the script player (playscript/) defines it, and kpc_protocol links
// that library, so whatever links the dispatcher gets the player with it.
#include <string>

class KPCZelkViewerCommandHandler;

class PlayScriptRunner
{
public:
    // An exception from a viewer operation passes through; an open append
    // bracket is closed first and, in logging mode, the records so far are written.
    int Run(const std::string& script, KPCZelkViewerCommandHandler& handler);
};
