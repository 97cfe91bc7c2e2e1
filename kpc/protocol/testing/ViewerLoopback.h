#pragma once
// The viewer vocabulary in one process: the console's proxy, a loopback
// processor that carries each pack through its byte form, and the recording
// viewer behind it; shared by the viewer vocabulary's tests.
#include "KPCZelkViewerCommandProxy.h"
#include "ProtocolTestSupport.h"

#include <string>

namespace vloop {

using namespace ptest;

class TestViewerProxy : public KPCZelkViewerCommandProxy
{
public:
    std::wstring GetAppId() override { return L"ZelkViewer"; }
};

// Outputs a sender writes into, filled with sentinels first.
struct Outs
{
    DataPackMatrix4 camera = Mat(-1), m1 = Mat(-2), m2 = Mat(-3);
    bool loaded = false, active = false, stop = false;
    DataPackVector3 pos = V(-1, -1, -1, false), normal = V(-1, -1, -1, false), axis = V(-1, -1, -1, false);
    std::wstring s1 = L"old1", s2 = L"old2";
    int32_t i = -77;
};

// A proxy linked to a recording viewer through the loopback processor.
struct Link
{
    RecordingViewer viewer;
    LoopbackProcessor processor;
    TestViewerProxy proxy;
    Link()
    {
        processor.handler = &viewer;
        proxy.SetCommandProcessor(&processor);
    }
};

} // namespace vloop
