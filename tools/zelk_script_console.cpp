// Console side of the script-player demonstration: writes two list files (points
// as MessagePack, texts as JSON), then sends the viewer one "PlayScript" and
// prints the script, the result and what the viewer sent back.
// Exit code 0 when the result is the expected one, else 1.
// Usage: zelk_script_console --dir <folder for the list files> [--session 1|2] [--retries N]
//   session 1: highlights at two priorities, points and texts from the list files,
//              a model load and a capture (expected result 0);
//   session 2: a script with a command the viewer refuses, for a viewer whose run
//              log is switched on: every command still runs (expected result 900).
#include "DemoSupport.h"
#include "KPCZelkConsoleCommandHandler.h"
#include "KPCZelkViewerCommandProxy.h"

#include <nlohmann/json.hpp>

#include <cstring>

using demo::Call;
using demo::Say;

namespace {

class ConsoleSide : public KPCZelkConsoleCommandHandler
{
public:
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
        if (loaded)
            *loaded = false;
        return Got(Call("IsModelLoaded"));
    }
    int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) override
    {
        return Got(Call("LoadModel", pvxPath, camera, force));
    }
    int SelectRelated(const std::vector<std::wstring>& elemIds) override { return Got(Call("SelectRelated", elemIds)); }
    int SyncCamera(const DataPackMatrix4& camera) override { return Got(Call("SyncCamera", camera)); }
    int NotifyReady(int32_t) override { return Got(Call("NotifyReady")); }
    int NotifyTermination() override
    {
        viewerTerminating = true;
        return Got(Call("NotifyTermination"));
    }
    int NotifyWarning(const std::wstring& message) override { return Got(Call("NotifyWarning", message)); }
    int ExportCheckResults(const std::wstring& tmvPath, std::wstring&, std::wstring&) override
    {
        return Got(Call("ExportCheckResults", tmvPath));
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
    std::wstring GetAppId() override { return demo::kViewerId; }
};

const char* Option(int argc, char** argv, const char* name, const char* def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return def;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Session 1's script; the list files are written into `dir`.
bool FirstScript(const std::string& dir, std::string& script)
{
    const nlohmann::json points = {{0, 0, 0}, {50, 0, 0}, {50, 40, 0}, {0, 40, 0}};
    const std::vector<std::uint8_t> packed = nlohmann::json::to_msgpack(points);
    const std::string pointsFile = dir + "\\corners.msgpack";
    const std::string textsFile = dir + "\\corner-labels.json";
    if (!WriteBytes(pointsFile, std::string(packed.begin(), packed.end())) ||
        !WriteBytes(textsFile, "[\"A\", \"B\", \"C\", \"D\"]\n"))
        return false;
    Say("console    wrote %s (MessagePack, %zu bytes): %s", pointsFile.c_str(), packed.size(), points.dump().c_str());
    Say("console    wrote %s (JSON): [\"A\", \"B\", \"C\", \"D\"]", textsFile.c_str());
    nlohmann::json s = {
        {"Version", 1},
        {"CommandList",
         {
             {{"Command", "LoadModel"}, {"PvxPath", "C:\\models\\gearbox.pvx"}},
             {{"Command", "AppendHighlightText"}, {"Priority", 5}, {"ColorRgb", {255, 255, 0}},
              {"Position", {25, 20, 0}}, {"Text", "inspect here"}},
             {{"Command", "AppendHighlightArrow"}, {"Priority", 1}, {"ColorRgb", {255, 0, 0}},
              {"Start", {0, 0, 100}}, {"End", {25, 20, 0}}},
             {{"Command", "AppendHighlightPoints"},
              {"ColorRgbList", {{0, 128, 255}}},
              {"PointListResource", {{"Path", pointsFile}, {"Format", "MessagePack"}}},
              {"TextListResource", {{"Path", textsFile}, {"Format", "JSON"}}}},
             {{"Command", "ZoomToHighlighted"}},
             {{"Command", "CaptureView"}, {"ImageFilePath", "C:\\shots\\gearbox.png"}, {"Width", 640}, {"Height", 480}},
         }},
    };
    script = s.dump();
    return true;
}

std::string SecondScript()
{
    nlohmann::json s = {
        {"Version", 1},
        {"CommandList",
         {
             {{"Command", "LoadModel"}, {"PvxPath", "C:\\models\\housing.pvx"}},
             {{"Command", "SetShadingState"}, {"ShadingState", -1}},
             {{"Command", "ZoomToModel"}},
         }},
    };
    return s.dump();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string dir = Option(argc, argv, "--dir", ".");
    const int session = std::atoi(Option(argc, argv, "--session", "1"));
    auto* console = new ConsoleSide;
    auto* viewer = new ViewerProxy;
    demo::Link link(console, viewer, "console");
    link.m_nRetryCount = demo::IntOption(argc, argv, "--retries", 15);
    Say("console: looking for ZelkViewer on this desktop (%d retries, 1 s apart)", link.m_nRetryCount);
    if (!link.Connect(nullptr))
    {
        Say("console: no viewer answered (connect result %d)", link.GetConnectResult());
        return 1;
    }

    std::string script;
    int expected = KPC_NO_ERROR;
    if (session == 1)
    {
        if (!FirstScript(dir, script))
        {
            Say("console: could not write the list files in %s", dir.c_str());
            return 1;
        }
    }
    else
    {
        script = SecondScript();
        expected = KPC_INVALID_ARGUMENTS;   // the viewer refuses shading -1; with the run log on, the rest still runs
    }
    Say("console -> PlayScript (%zu bytes):", script.size());
    Say("%s", nlohmann::json::parse(script).dump(2).c_str());
    const int rc = viewer->PlayScript(script);
    const bool ok = rc == expected;
    Say("console -> PlayScript => %d %s%s", rc, KPCHandlerResultTag(rc),
        ok ? "" : ("  UNEXPECTED (wanted " + std::to_string(expected) + ")").c_str());
    // The viewer's ready notice after its model load arrives while this side serves its messages.
    PumpMessagesUntil([] { return false; }, 300);

    Say("console -> Terminate => %d", viewer->Terminate());
    PumpMessagesUntil([&] { return console->viewerTerminating && !link.connected; }, 5000);
    return ok ? 0 : 1;
}
