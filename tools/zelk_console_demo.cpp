// The console side of the demonstration: finds the viewer on the desktop,
// drives it through a short review session and prints every call with its
// result code and outputs, and every console command the viewer sends back.
// Exit code 0 when every step gave the expected result, else 1.
// Usage: zelk_console_demo [--retries N] [--pipes] (connect attempts after the first, one second
// apart; --pipes links over named pipes instead of hidden windows).
#include "DemoSupport.h"
#include "KPCZelkConsoleCommandHandler.h"
#include "KPCZelkViewerCommandProxy.h"

#include <functional>
#include <utility>

using demo::Call;
using demo::Say;
using demo::Text;

namespace {

// Serves the console commands of the viewer: prints them and keeps what the session waits for.
class ConsoleSide : public KPCZelkConsoleCommandHandler
{
public:
    int readyCount = 0;
    bool viewerTerminating = false;

    std::wstring GetAppId() override { return demo::kConsoleId; }

    int ClearDocument() override { return Got(Call("ClearDocument")); }
    int SetWindowVisibility(bool visible) override { return Got(Call("SetWindowVisibility", visible)); }
    int Terminate() override { return Got(Call("Terminate")); }
    int SetNotificationMessage(const std::wstring& message) override
    {
        return Got(Call("SetNotificationMessage", message));
    }

    int IsModelLoaded(bool* loaded) override
    {
        Got(Call("IsModelLoaded"));
        if (loaded)
            *loaded = false;   // the console shows no model of its own
        return KPC_NO_ERROR;
    }
    int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) override
    {
        return Got(Call("LoadModel", pvxPath, camera, force));
    }
    int SelectRelated(const std::vector<std::wstring>& elemIds) override { return Got(Call("SelectRelated", elemIds)); }
    int SyncCamera(const DataPackMatrix4& camera) override { return Got(Call("SyncCamera", camera)); }
    int NotifyReady(int32_t hwnd) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "hwnd 0x%x", static_cast<unsigned>(hwnd));
        ++readyCount;
        return Got(Call("NotifyReady", text));
    }
    int NotifyTermination() override
    {
        viewerTerminating = true;
        return Got(Call("NotifyTermination"));
    }
    int NotifyWarning(const std::wstring& message) override { return Got(Call("NotifyWarning", message)); }
    int ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion, std::wstring& timestamp) override
    {
        Got(Call("ExportCheckResults", tmvPath));
        dataVersion = L"1.0";
        timestamp = L"2024-01-01T00:00:00Z";
        return KPC_NO_ERROR;
    }

private:
    int Got(const std::string& call)
    {
        Say("console <- %s", call.c_str());
        return KPC_NO_ERROR;
    }
};

class ViewerProxy : public KPCZelkViewerCommandProxy
{
public:
    bool loadFinished = false;
    int loadResult = 0;

    std::wstring GetAppId() override { return demo::kViewerId; }
    void OnLoadModelAsyncFinished(const DataPack& reply, void*) override
    {
        loadFinished = true;
        try
        {
            loadResult = reply.Get(L"$HandlerReturnCode").GetInt32();
            Say("console <- LoadModel completion => %d", loadResult);
        }
        catch (const kpc::KPCException& e)
        {
            loadResult = KPC_PROXY_SEND_FAILED;
            Say("console <- LoadModel completion with a malformed reply (kpc::KPCException code %d)", e.code);
        }
    }
};

// A proxy's own codes share the range of handler codes; name them apart.
std::string ResultTag(int rc)
{
    switch (rc)
    {
    case KPC_PROXY_SEND_FAILED: return "(not delivered)";
    case KPC_PROXY_BUSY: return "(busy)";
    case KPC_PROXY_MISSING_REPLY_KEY: return "(reply key missing)";
    default: return KPCHandlerResultTag(rc);
    }
}

struct Outcome
{
    Outcome(int code, std::string text = std::string(), bool textOk = true)
        : rc(code), outputs(std::move(text)), outputsOk(textOk)
    {
    }
    int rc;
    std::string outputs;   // printed after the code
    bool outputsOk;        // whether the outputs are the expected ones
};

class Session
{
public:
    explicit Session(demo::Link& link) : m_link(link) {}

    // One call to the viewer. A proxy answers 0 without sending when the link
    // is down, so the link is checked first.
    void Step(const std::string& call, int expected, const std::function<Outcome()>& send)
    {
        ++m_steps;
        if (m_malformed)
        {
            Fail();
            Say("console -> %s  NOT SENT: the viewer's replies are malformed", call.c_str());
            return;
        }
        if (!m_link.IsConnected())
        {
            Fail();
            Say("console -> %s  NOT SENT: the link is down", call.c_str());
            return;
        }
        // A reply the library cannot read (garbled, without its code, or with a
        // key of the wrong kind) is thrown to this caller: the step fails and the
        // session stops asking.
        Outcome o{0};
        try
        {
            o = send();
        }
        catch (const kpc::KPCException& e)
        {
            Fail();
            m_malformed = true;
            Say("console -> %s  FAILED: malformed reply (kpc::KPCException code %d)", call.c_str(), e.code);
            return;
        }
        const bool ok = o.rc == expected && o.outputsOk;
        if (!ok)
            Fail();
        Say("console -> %s => %d %s%s%s%s", call.c_str(), o.rc, ResultTag(o.rc).c_str(),
            o.outputs.empty() ? "" : "  ", o.outputs.c_str(),
            ok ? "" : ("  UNEXPECTED (wanted " + std::to_string(expected) + ")").c_str());
    }

    // Serves messages until something the viewer sends on its own has arrived.
    void Wait(const char* what, const std::function<bool()>& done, DWORD timeoutMs = 10000)
    {
        ++m_steps;
        if (m_malformed)
        {
            Fail();
            Say("console    did not wait for %s: the viewer's replies are malformed", what);
            return;
        }
        const DWORD start = GetTickCount();
        const bool ok = PumpMessagesUntil(done, timeoutMs);
        if (!ok)
            Fail();
        Say("console    waited for %s: %s (%lu ms)", what, ok ? "arrived" : "TIMED OUT",
            static_cast<unsigned long>(GetTickCount() - start));
    }

    bool Malformed() const { return m_malformed; }

    int Finish()
    {
        if (m_failures == 0)
            Say("console: %d steps, all as expected", m_steps);
        else
            Say("console: %d steps, %d UNEXPECTED", m_steps, m_failures);
        return m_failures == 0 ? 0 : 1;
    }

private:
    void Fail() { ++m_failures; }

    demo::Link& m_link;
    int m_steps = 0;
    int m_failures = 0;
    bool m_malformed = false;
};

DataPackMatrix4 CameraAt(double x, double y, double z)
{
    DataPackMatrix4 m;   // identity: looking down the model's axis
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

void RunSession(Session& s, ConsoleSide& console, ViewerProxy& viewer)
{
    using Colors = KPCZelkViewerCommandInterface::ColorList;
    using Points = KPCZelkViewerCommandInterface::PointList;
    using Ids = KPCZelkViewerCommandInterface::StringList;
    const std::wstring gearbox = L"C:\\models\\gearbox.pvx";
    const std::wstring housing = L"C:\\models\\housing.pvx";
    const DataPackMatrix4 overview = CameraAt(0, 0, -1500);
    const DataPackMatrix4 closeUp = CameraAt(120, 40, -600);

    s.Step(Call("GetViewerType"), KPC_NO_ERROR, [&] {
        std::wstring type;
        int rc = viewer.GetViewerType(type);
        return Outcome{rc, "type=" + Text(type), !type.empty()};
    });
    s.Step(Call("IsModelLoaded"), KPC_NO_ERROR, [&] {
        bool loaded = true;
        int rc = viewer.IsModelLoaded(&loaded);
        return Outcome{rc, "loaded=" + Text(loaded), !loaded};
    });

    // A model with its starting camera; the viewer says when it is ready.
    s.Step(Call("LoadModel", gearbox, overview, false), KPC_NO_ERROR,
           [&] { return Outcome{viewer.LoadModel(gearbox, &overview, false)}; });
    s.Wait("NotifyReady", [&] { return console.readyCount == 1; });
    s.Step(Call("IsModelLoaded"), KPC_NO_ERROR, [&] {
        bool loaded = false;
        int rc = viewer.IsModelLoaded(&loaded);
        return Outcome{rc, "loaded=" + Text(loaded), loaded};
    });
    s.Step(Call("GetCurrentDataInfo"), KPC_NO_ERROR, [&] {
        std::wstring component, version;
        int rc = viewer.GetCurrentDataInfo(component, version);
        return Outcome{rc, "component=" + Text(component) + " version=" + Text(version), component == L"gearbox"};
    });
    s.Step(Call("SetCamera", closeUp), KPC_NO_ERROR, [&] { return Outcome{viewer.SetCamera(closeUp)}; });

    // Check findings: failing elements in red, measured points in blue and yellow.
    const Ids elements = {L"E-1001", L"E-1002", L"E-1017"};
    const Colors pointColors = {{0, 128, 255}, {0, 128, 255}, {255, 200, 0}};
    const Points points = {{10, 0, 5, true}, {12.5, 3, 5, true}, {40, -8, 22, true}};
    const Ids labels = {L"P1", L"P2", L"P3"};
    s.Step(Call("StartAppendHighlight"), KPC_NO_ERROR, [&] { return Outcome{viewer.StartAppendHighlight()}; });
    s.Step(Call("AppendHighlightElements", std::vector<int32_t>{255, 0, 0}, elements, true, true, "none"),
           KPC_NO_ERROR,
           [&] { return Outcome{viewer.AppendHighlightElements({255, 0, 0}, elements, true, true, nullptr)}; });
    s.Step(Call("AppendHighlightPoints", pointColors, points, labels, true), KPC_NO_ERROR,
           [&] { return Outcome{viewer.AppendHighlightPoints(pointColors, points, labels, true)}; });
    // One colour for three points: the viewer refuses the arguments.
    const Colors oneColor = {{0, 255, 0}};
    s.Step(Call("AppendHighlightPoints", oneColor, points, labels, true), KPC_INVALID_ARGUMENTS,
           [&] { return Outcome{viewer.AppendHighlightPoints(oneColor, points, labels, true)}; });
    s.Step(Call("EndAppendHighlight"), KPC_NO_ERROR, [&] { return Outcome{viewer.EndAppendHighlight()}; });
    s.Step(Call("ZoomToHighlighted", 1.5), KPC_NO_ERROR, [&] { return Outcome{viewer.ZoomToHighlighted(1.5)}; });

    // A section through the gearbox, read back, then closed.
    const DataPackVector3 cutAt{0, 0, 120, true}, cutNormal{0, 0, 1, true}, cutAxis{1, 0, 0, true};
    s.Step(Call("StartSection", cutAt, cutNormal, cutAxis), KPC_NO_ERROR,
           [&] { return Outcome{viewer.StartSection(cutAt, cutNormal, cutAxis)}; });
    s.Step(Call("GetSection"), KPC_NO_ERROR, [&] {
        bool active = false;
        DataPackVector3 position{}, normal{}, axis{};
        int rc = viewer.GetSection(&active, &position, &normal, &axis);
        return Outcome{rc, "active=" + Text(active) + " position=" + Text(position) + " normal=" + Text(normal),
                       active && demo::SameVector(position, cutAt) && demo::SameVector(normal, cutNormal)};
    });
    s.Step(Call("EndSection"), KPC_NO_ERROR, [&] { return Outcome{viewer.EndSection()}; });

    // A capture answers the camera the image was taken from.
    const std::wstring image = L"C:\\temp\\gearbox-findings.png";
    s.Step(Call("CaptureView", image, 800, 600), KPC_NO_ERROR, [&] {
        DataPackMatrix4 camera = CameraAt(0, 0, 0);
        int rc = viewer.CaptureView(image, &camera, 800, 600);
        return Outcome{rc, "camera=" + Text(camera), demo::SameMatrix(camera, closeUp)};
    });

    // The viewer's private storage and properties.
    s.Step(Call("WriteValueToPrivateStorage", L"reviewer", L"demo"), KPC_NO_ERROR,
           [&] { return Outcome{viewer.WriteValueToPrivateStorage(L"reviewer", L"demo")}; });
    s.Step(Call("ReadValueFromPrivateStorage", L"reviewer"), KPC_NO_ERROR, [&] {
        std::wstring value;
        int rc = viewer.ReadValueFromPrivateStorage(L"reviewer", value);
        return Outcome{rc, "value=" + Text(value), value == L"demo"};
    });
    // A key never stored: the viewer refuses it. (A getter's refusal would come
    // back as a missing reply key instead, since replies carry outputs only on success.)
    const std::wstring copyTo = L"C:\\temp\\checklist.txt";
    s.Step(Call("ReadFromPrivateStorage", L"never-written", copyTo), KPC_INVALID_ARGUMENTS,
           [&] { return Outcome{viewer.ReadFromPrivateStorage(L"never-written", copyTo)}; });
    s.Step(Call("SetProperty", L"Units", L"mm"), KPC_NO_ERROR,
           [&] { return Outcome{viewer.SetProperty(L"Units", L"mm")}; });
    s.Step(Call("GetProperty", L"Units"), KPC_NO_ERROR, [&] {
        std::wstring value;
        int rc = viewer.GetProperty(L"Units", value);
        return Outcome{rc, "value=" + Text(value), value == L"mm"};
    });

    // The next model asynchronously: the call returns at once, the completion and
    // the viewer's ready notice arrive while this side serves its messages.
    s.Step(Call("LoadModelAsync", housing, "none", true), KPC_NO_ERROR,
           [&] { return Outcome{viewer.LoadModelAsync(housing, nullptr, true)}; });
    s.Wait("the LoadModel completion and NotifyReady",
           [&] { return viewer.loadFinished && console.readyCount == 2; });
    s.Step("(LoadModel completion)", KPC_NO_ERROR, [&] { return Outcome{viewer.loadResult}; });
    s.Step(Call("GetCurrentDataInfo"), KPC_NO_ERROR, [&] {
        std::wstring component, version;
        int rc = viewer.GetCurrentDataInfo(component, version);
        return Outcome{rc, "component=" + Text(component) + " version=" + Text(version), component == L"housing"};
    });
}

} // namespace

int main(int argc, char** argv)
{
    auto* console = new ConsoleSide;
    auto* viewer = new ViewerProxy;
    demo::Link link(console, viewer, "console");
    link.m_nRetryCount = demo::IntOption(argc, argv, "--retries", 15);
    // --pipes: the named-pipe transport, dialling the viewer's listener on this machine.
    const bool pipes = demo::HasOption(argc, argv, "--pipes");
    if (pipes)
    {
        link.Initialize(true, false, nullptr);
        Say("console: dialling ZelkViewer's pipe listener (%d retries, 1 s apart)", link.m_nRetryCount);
    }
    else
        Say("console: looking for ZelkViewer on this desktop (%d retries, 1 s apart)", link.m_nRetryCount);
    if (!link.Connect(nullptr))
    {
        Say("console: no viewer answered (connect result %d)", link.GetConnectResult());
        return 1;
    }

    Session session(link);
    RunSession(session, *console, *viewer);

    // The viewer says goodbye with NotifyTermination, then drops the link.
    session.Step(Call("Terminate"), KPC_NO_ERROR, [&] { return Outcome{viewer->Terminate()}; });
    session.Wait("NotifyTermination and the link going down",
                 [&] { return console->viewerTerminating && !link.connected; });
    if (link.IsConnected())
    {
        Say("console: leaving, disconnecting from the viewer");
        link.Disconnect();
    }
    return session.Finish();
}
