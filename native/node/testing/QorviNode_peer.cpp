// Viewer test peer for the JavaScript module's tests: records every command it
// receives in its wire form and answers with fixed outputs. Tests steer it through
// properties whose keys begin with "peer.":
//   SetProperty peer.ask   "Command|arg|..."  send a console command now (nested in
//                                             the reply) and keep its answer
//   SetProperty peer.later "Command|arg|..."  the same, sent from the loop after replying
//   SetProperty peer.busy  N                  answer the next N commands busy (-999)
//   SetProperty peer.code  N                  answer every command N (empty: normal)
//   SetProperty peer.disconnect               close the link after replying
//   SetProperty peer.vanish                   destroy the link window without a word after
//                                             replying, and live on
//   SetProperty peer.mark  1                  after each command, send NotifyWarning "mark"
//                                             from the loop (its reply is out by then)
//   SetProperty peer.nest  "Command|arg|..."  send that console command while handling each
//                                             following command, before answering it (empty: stop)
//   SetProperty peer.bye   "Command|arg|..."  send that console command when the console's
//                                             disconnect arrives, before the link ends (once)
//   GetProperty peer.log                      the commands received since the last read
//   GetProperty peer.reply                    the answer to the last console command
//   GetProperty peer.hwnd                     the peer's link window (for round-trip timing)
// Usage: qorvi_node_peer VIEWER_ID CONSOLE_ID [SECONDS]
#include "KPCZelkConsoleCommandProxy.h"
#include "KPCWnd.h"
#include "KPCZelkViewerCommandHandler.h"
#include "MessagePump.h"
#include "PeerLink.h"
#include "WideText.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <sstream>
#include <utility>

namespace {

// Returned by GetAppId as this peer's identity on the link.
std::wstring g_viewerId;
// The console this peer sends commands to, used to build the ConsoleProxy.
std::wstring g_consoleId;
// The link window, set after Open. It is reported by peer.hwnd, subclassed with ByeProc and
// destroyed on peer.vanish.
HWND g_window = nullptr;

std::string Utf8(const std::wstring& w) { return win32::WideToMultiByte(w, win32::kCodePageUtf8); }

std::wstring Wide(const std::string& s) { return win32::MultiByteToWide(s, win32::kCodePageUtf8); }

std::string Num(double d)
{
    // NaN is spelled out explicitly, so the wire form does not depend on how the C library prints
    // it.
    if (std::isnan(d))
        return "NaN";
    char b[40];
    // %.17g keeps enough digits to round-trip a double: 0.1 prints as 0.10000000000000001 and 3.0
    // as 3.
    std::snprintf(b, sizeof b, "%.17g", d);
    return b;
}

// Wire form of a value: numbers, "text", [a,b], m[16 numbers] and (x,y,z).
std::string Print(const DataPackValue& v)
{
    switch (v.tag) {
    case DPK_EMPTY: return "empty";
    case DPK_BOOL: return v.boolVal ? "true" : "false";
    case DPK_INT32: return std::to_string(v.int32Val);
    case DPK_INT64: return std::to_string(v.int64Val);
    case DPK_FLOAT: return Num(v.floatVal);
    case DPK_DOUBLE: return Num(v.doubleVal);
    case DPK_VECTOR3: return "(" + Num(v.vec3.x) + "," + Num(v.vec3.y) + "," + Num(v.vec3.z) + ")";
    case DPK_MATRIX4: {
        std::string s = "m[";
        for (int i = 0; i < 16; ++i)
            s += (i ? "," : "") + Num(v.matrix[i]);
        return s + "]";
    }
    case DPK_STRING: return "\"" + Utf8(v.str) + "\"";
    // Only the blob's element count is shown, not its bytes.
    case DPK_BLOB: return "blob(" + std::to_string(v.blob.count) + ")";
    case DPK_ARRAY: {
        std::string s = "[";
        // Nested arrays print recursively, for example [1,[2,3]].
        for (int32_t i = 0; i < v.array.count; ++i)
            s += (i ? "," : "") + Print(v.array.data[i]);
        return s + "]";
    }
    }
    // Reached only for a tag the switch does not list.
    return "?";
}

std::string Print(const DataPack& pack)
{
    // A pack whose $Command is X, holding key K with int 3, prints as X(K=3). The command name
    // comes first and pairs are separated by spaces.
    std::string s = Utf8(pack.Get(L"$Command").GetWString()) + "(";
    bool first = true;
    for (const auto& kv : pack) {
        // Every key starting with '$' is left out, including $Command, which is already printed as
        // the name.
        if (!kv.first.empty() && kv.first[0] == L'$')
            continue;
        s += (first ? "" : " ") + Utf8(kv.first) + "=" + Print(kv.second);
        first = false;
    }
    return s + ")";
}

// Empty fields are kept: "A||B" gives {"A", "", "B"}. An empty string gives {""}, so element 0
// always exists.
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    return parts;
}

using ConsoleProxy = peerlink::ProxyTo<KPCZelkConsoleCommandProxy>;

// Element i is base + i: Ramp(1) holds 1 to 16 and Ramp(101) holds 101 to 116.
DataPackMatrix4 Ramp(double base)
{
    DataPackMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = base + i;
    return m;
}

class RecordingViewer : public KPCZelkViewerCommandHandler
{
public:
    // Set in main before the link opens. Ask sends every console command through it.
    ConsoleProxy* console = nullptr;
    // Console command specs that wait until the current reply is out. The main loop sends them in
    // order.
    std::deque<std::string> later;
    // A spec sent once when the console's disconnect message arrives. ByeProc clears it as it
    // sends.
    std::string bye;
    // Set by peer.disconnect and cleared by the main loop once it has closed the link.
    bool disconnect = false;
    bool vanish = false;
    // Set only by Terminate. It ends the main loop with exit code 0.
    bool terminated = false;

    std::wstring GetAppId() override { return g_viewerId; }

    int HandleCommand(const DataPack& request, DataPack& reply) override
    {
        const std::wstring name = request.Get(L"$Command").GetWString();
        // peer. keys are intercepted before logging, so control commands never show in peer.log
        // and never get busy or fixed-code answers. Shorter keys simply compare unequal.
        if ((name == L"SetProperty" || name == L"GetProperty") &&
            request.Get(L"Key").GetWString().compare(0, 5, L"peer.") == 0)
            return Control(name, request, reply);
        m_log += Print(request) + "\n";
        // One mark is queued per recorded command, so three commands queue three warnings.
        if (m_mark)
            later.push_back("NotifyWarning|mark");
        // The nested command goes out while the console is still waiting for this command's reply.
        if (!m_nest.empty())
            Ask(m_nest);
        std::printf("peer <- %s\n", Print(request).c_str());
        std::fflush(stdout);
        // A busy answer still logs the command, so a command retried after two busy answers
        // appears three times in peer.log.
        if (m_busy > 0) {
            --m_busy;
            return KPC_I_AM_BUSY_CALL_ME_LATER;
        }
        // The fixed code replaces the real handling until peer.code is set to an empty value.
        if (m_fixedCode)
            return m_code;
        return KPCZelkViewerCommandHandler::HandleCommand(request, reply);
    }

    // Sends one console command; the answer is kept for "peer.reply".
    void Ask(const std::string& spec)
    {
        // Split always yields at least one field, so a[0] exists even for an empty spec.
        const auto a = Split(spec);
        const std::string& cmd = a[0];
        // Missing fields read as empty. "NotifyReady" alone therefore sends atoi("") = 0.
        auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
        std::string out;
        int rc = 0;
        if (cmd == "IsModelLoaded") {
            bool loaded = false;
            rc = console->IsModelLoaded(&loaded);
            out = " loaded=" + std::string(loaded ? "1" : "0");
        } else if (cmd == "LoadModel") {
            DataPackMatrix4 cam = Ramp(1);
            // The field "camera" sends Ramp(1) as the camera, and "1" in the third field sets
            // force.
            rc = console->LoadModel(Wide(arg(1)), arg(2) == "camera" ? &cam : nullptr, arg(3) == "1");
        } else if (cmd == "SelectRelated") {
            std::vector<std::wstring> ids;
            // Every field after the command name becomes one id, so "SelectRelated|a|b" sends two
            // ids.
            for (size_t i = 1; i < a.size(); ++i)
                ids.push_back(Wide(a[i]));
            rc = console->SelectRelated(ids);
        } else if (cmd == "SyncCamera") {
            rc = console->SyncCamera(Ramp(1));
        } else if (cmd == "NotifyReady") {
            rc = console->NotifyReady(std::atoi(arg(1).c_str()));
        } else if (cmd == "NotifyTermination") {
            rc = console->NotifyTermination();
        } else if (cmd == "NotifyWarning") {
            rc = console->NotifyWarning(Wide(arg(1)));
        } else if (cmd == "ExportCheckResults") {
            std::wstring version, stamp;
            rc = console->ExportCheckResults(Wide(arg(1)), version, stamp);
            out = " version=\"" + Utf8(version) + "\" stamp=\"" + Utf8(stamp) + "\"";
        } else if (cmd == "SetWindowVisibility") {
            rc = console->SetWindowVisibility(arg(1) == "1");
        } else if (cmd == "Terminate") {
            rc = console->Terminate();
        } else {
            // An unknown command name is recorded with this rc, so a test can see the spec was not
            // understood.
            rc = -12345;
        }
        // Overwritten on every Ask. Output values follow rc for commands that return them.
        m_reply = "rc=" + std::to_string(rc) + out;
        std::printf("peer -> %s: %s\n", spec.c_str(), m_reply.c_str());
        std::fflush(stdout);
    }

    // ---- Fixed answers ----
    int Terminate() override
    {
        // Only records the request. The main loop notices after the message is handled and exits.
        terminated = true;
        return KPC_NO_ERROR;
    }
    int ClearDocument() override { return KPC_NO_ERROR; }
    int SetWindowVisibility(bool) override { return KPC_NO_ERROR; }
    int SetNotificationMessage(const std::wstring&) override { return KPC_NO_ERROR; }
    int Highlight(const std::list<std::wstring>&) override { return KPC_NO_ERROR; }
    int ClearHighlight() override { return KPC_NO_ERROR; }
    int SetCamera(const DataPackMatrix4&) override { return KPC_NO_ERROR; }
    int StartAppendHighlight() override { return KPC_NO_ERROR; }
    int EndAppendHighlight() override { return KPC_NO_ERROR; }
    int AppendHighlightElements(const Color&, const StringList&, bool, bool, const DataPackMatrix4*) override
    {
        return KPC_NO_ERROR;
    }
    int AppendHighlightRefElements(const StringList&, bool) override { return KPC_NO_ERROR; }
    int RemoveHighlightElements(const StringList&, const DataPackMatrix4*) override { return KPC_NO_ERROR; }
    int AppendHighlightArrow(const Color&, const DataPackVector3&, const DataPackVector3&, bool, bool, double,
                             bool) override
    {
        return KPC_NO_ERROR;
    }
    int AppendHighlightCircle(const Color&, const DataPackVector3&, const DataPackVector3&, double, bool) override
    {
        return KPC_NO_ERROR;
    }
    int AppendHighlightText(const Color&, const DataPackVector3&, const std::wstring&, double, double, bool) override
    {
        return KPC_NO_ERROR;
    }
    int AppendHighlightPoints(const ColorList&, const PointList&, const StringList&, bool) override
    {
        return KPC_NO_ERROR;
    }
    int AppendHighlightPolyline(const Color&, const PointList&, int32_t, bool, bool) override { return KPC_NO_ERROR; }
    int AppendHighlightPolygon(const ColorList&, const PointList&, const PointList&, const std::vector<int32_t>&,
                               const StringList&, bool, const DataPackMatrix4*) override
    {
        return KPC_NO_ERROR;
    }
    int ClearHighlightNonElements() override { return KPC_NO_ERROR; }
    int DisplayOnlyAroundHighlighted() override { return KPC_NO_ERROR; }
    int ZoomToHighlighted(double) override { return KPC_NO_ERROR; }
    int ZoomToModel(double) override { return KPC_NO_ERROR; }
    int SetViewDirection(const DataPackVector3&, const DataPackVector3&, const DataPackVector3&) override
    {
        return KPC_NO_ERROR;
    }
    int SetVisibleElements(const StringList&, bool) override { return KPC_NO_ERROR; }
    int CaptureView(const std::wstring&, DataPackMatrix4* camera, int32_t, int32_t) override
    {
        // The camera is filled with 1 to 16 whenever the caller asks for one.
        if (camera)
            *camera = Ramp(1);
        return KPC_NO_ERROR;
    }
    int IsModelLoaded(bool* loaded) override
    {
        if (loaded)
            *loaded = true;
        return KPC_NO_ERROR;
    }
    int LoadModel(const std::wstring&, const DataPackMatrix4*, bool) override { return KPC_NO_ERROR; }
    int AppendModel(const std::wstring&) override { return KPC_NO_ERROR; }
    int StartPairView(const std::wstring&, const std::wstring&) override { return KPC_NO_ERROR; }
    int EndPairView() override { return KPC_NO_ERROR; }
    int SetPairViewState(int32_t, int32_t, int32_t, int32_t) override { return KPC_NO_ERROR; }
    int StartSection(const DataPackVector3&, const DataPackVector3&, const DataPackVector3&) override
    {
        return KPC_NO_ERROR;
    }
    int SetSectionState(int32_t, int32_t, int32_t, int32_t, int32_t, const Color&, const Color&, int32_t) override
    {
        return KPC_NO_ERROR;
    }
    int EndSection() override { return KPC_NO_ERROR; }
    int GetSection(bool* active, DataPackVector3* position, DataPackVector3* normal,
                   DataPackVector3* rotateAxis) override
    {
        // Fixed section: active, position (1,2,3), normal (0,0,1), rotation axis (1,0,0).
        if (active)
            *active = true;
        if (position)
            *position = DataPackVector3{1, 2, 3, true};
        if (normal)
            *normal = DataPackVector3{0, 0, 1, true};
        if (rotateAxis)
            *rotateAxis = DataPackVector3{1, 0, 0, true};
        return KPC_NO_ERROR;
    }
    int ExportPvxData(const std::wstring&) override { return KPC_NO_ERROR; }
    int GetCurrentDataInfo(std::wstring& componentName, std::wstring& dataVersion) override
    {
        componentName = L"component";
        dataVersion = L"v1.0";
        return KPC_NO_ERROR;
    }
    int WriteToPrivateStorage(const std::wstring&, const std::wstring&) override { return KPC_NO_ERROR; }
    int ReadFromPrivateStorage(const std::wstring&, const std::wstring&) override { return KPC_NO_ERROR; }
    int WriteValueToPrivateStorage(const std::wstring& key, const std::wstring& value) override
    {
        // Values are kept in memory only, in m_values, for ReadValueFromPrivateStorage and
        // GetProperty to find.
        m_values[key] = value;
        return KPC_NO_ERROR;
    }
    int ReadValueFromPrivateStorage(const std::wstring& key, std::wstring& value) override
    {
        auto it = m_values.find(key);
        // An unknown key is answered with KPC_INVALID_ARGUMENTS instead of an empty value.
        if (it == m_values.end())
            return KPC_INVALID_ARGUMENTS;
        value = it->second;
        return KPC_NO_ERROR;
    }
    int SetProperty(const std::wstring& key, const std::wstring& value) override
    {
        // Properties share m_values under a "property:" prefix. A value stored as "property:x" is
        // therefore returned by GetProperty "x".
        m_values[L"property:" + key] = value;
        return KPC_NO_ERROR;
    }
    int GetProperty(const std::wstring& key, std::wstring& value) override
    {
        return ReadValueFromPrivateStorage(L"property:" + key, value);
    }
    int NotifyBeforeChecking(bool* stop) override
    {
        if (stop)
            *stop = true;
        return KPC_NO_ERROR;
    }
    int NotifyAfterChecking() override { return KPC_NO_ERROR; }
    int NotifyConsoleReady() override { return KPC_NO_ERROR; }
    int NotifyTermination() override { return KPC_NO_ERROR; }
    int NotifyModelLoaded(const std::wstring&, const std::wstring&) override { return KPC_NO_ERROR; }
    int GetViewerType(std::wstring& viewerType) override
    {
        viewerType = L"RecordingViewer";
        return KPC_NO_ERROR;
    }
    int GetModelviewProjectionMatrix(DataPackMatrix4& modelView, DataPackMatrix4& projection) override
    {
        // Model-view is 1 to 16 and projection is 101 to 116, so a test can tell the two apart.
        modelView = Ramp(1);
        projection = Ramp(101);
        return KPC_NO_ERROR;
    }
    int SetModelviewProjectionMatrix(const DataPackMatrix4&, const DataPackMatrix4&) override { return KPC_NO_ERROR; }
    int GetShadingState(int32_t& shadingState) override
    {
        shadingState = 2;
        return KPC_NO_ERROR;
    }
    int SetShadingState(int32_t) override { return KPC_NO_ERROR; }
    int PlayScript(const std::string&) override { return KPC_NO_ERROR; }

private:
    int Control(const std::wstring& name, const DataPack& request, DataPack& reply)
    {
        const std::string key = Utf8(request.Get(L"Key").GetWString());
        // An unknown peer. key is answered with an empty value and KPC_NO_ERROR.
        if (name == L"GetProperty") {
            std::string value;
            if (key == "peer.log") {
                value = m_log;
                // Cleared on read, so each peer.log read returns only the commands since the
                // previous read.
                m_log.clear();
            } else if (key == "peer.reply") {
                value = m_reply;
            } else if (key == "peer.hwnd") {
                // The window handle as a decimal integer.
                value = std::to_string(reinterpret_cast<uintptr_t>(g_window));
            }
            reply.Set(L"Value", DataPackValue::FromWString(Wide(value)));
            return KPC_NO_ERROR;
        }
        const std::string value = Utf8(request.Get(L"Value").GetWString());
        // Sent at once, nested inside this SetProperty, so its answer is in peer.reply before this
        // reply goes out.
        if (key == "peer.ask")
            Ask(value);
        else if (key == "peer.later")
            later.push_back(value);
        else if (key == "peer.busy")
            m_busy = std::atoi(value.c_str());
        else if (key == "peer.code") {
            // An empty value turns the fixed code off. "0" turns it on with code 0, skipping the
            // real handling.
            m_fixedCode = !value.empty();
            m_code = std::atoi(value.c_str());
        } else if (key == "peer.mark") {
            // Only the exact value "1" turns marking on. Any other value turns it off.
            m_mark = value == "1";
        } else if (key == "peer.nest") {
            // Stays in force for every following command until set empty.
            m_nest = value;
        } else if (key == "peer.bye") {
            bye = value;
        } else if (key == "peer.disconnect") {
            disconnect = true;
        } else if (key == "peer.vanish") {
            vanish = true;
        }
        return KPC_NO_ERROR;
    }

    std::string m_log;
    std::string m_reply;
    std::string m_nest;
    int m_busy = 0;
    bool m_fixedCode = false;
    bool m_mark = false;
    int m_code = 0;
    // Storage values and "property:"-prefixed properties, both keyed by wide string.
    std::map<std::wstring, std::wstring> m_values;
};

// Lets ByeProc reach the viewer, since a window procedure gets no pointer of its own.
RecordingViewer* g_viewer = nullptr;
// The link window's own procedure, returned by SetWindowLongPtrW. Every message is passed on to
// it.
WNDPROC g_linkProc = nullptr;

// The link window's procedure with one step in front: a console's disconnect is
// met with the console command asked for, while that console waits in its send.
LRESULT CALLBACK ByeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Runs before the original procedure handles the disconnect. std::exchange empties bye first,
    // so a nested disconnect during Ask sends nothing more.
    if (msg == g_uMsgDisconnect && !g_viewer->bye.empty())
        g_viewer->Ask(std::exchange(g_viewer->bye, std::string()));
    return CallWindowProcW(g_linkProc, hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qorvi_node_peer VIEWER_ID CONSOLE_ID [SECONDS]\n");
        return 2;
    }
    g_viewerId = Wide(argv[1]);
    g_consoleId = Wide(argv[2]);
    // Defaults to 120 seconds. A non-numeric value reads as 0, which makes the loop end at once
    // with exit code 3.
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 120;
    auto* viewer = new RecordingViewer;
    auto* console = new ConsoleProxy(g_consoleId);
    viewer->console = console;
    peerlink::Connection link(viewer, console);
    if (!link.Open()) {
        std::printf("peer: could not open the link window\n");
        return peerlink::kPeerNoWindow;
    }
    g_window = link.Window();
    g_viewer = viewer;
    // g_viewer and g_window are set first because ByeProc dereferences g_viewer for every message
    // it sees.
    g_linkProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ByeProc)));
    std::printf("peer: waiting as %s for %s\n", argv[1], argv[2]);
    std::fflush(stdout);
    // Deadline in GetTickCount milliseconds. For example, 120 seconds adds 120000.
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (!viewer->terminated) {
        const DWORD now = GetTickCount();
        // The signed difference stays correct when GetTickCount wraps around between the two
        // readings.
        if (static_cast<LONG>(deadline - now) <= 0)
            break;
        // Messages are served until a handler sets a flag that needs the main loop, or until the
        // remaining time runs out.
        PumpMessagesUntil(
            [&] { return viewer->terminated || viewer->disconnect || viewer->vanish || !viewer->later.empty(); },
            deadline - now);
        // Runs after the handler has returned, so each queued command is sent after the reply that
        // queued it. Entries added while draining are sent in the same pass.
        while (!viewer->later.empty()) {
            const std::string spec = viewer->later.front();
            viewer->later.pop_front();
            viewer->Ask(spec);
        }
        if (viewer->disconnect) {
            viewer->disconnect = false;
            std::printf("peer: disconnect => %d\n", link.Disconnect() ? 1 : 0);
            std::fflush(stdout);
        }
        // Destroys the window without a disconnect message. The loop then goes on until Terminate
        // or the deadline.
        if (viewer->vanish) {
            viewer->vanish = false;
            std::printf("peer: vanish => %d\n", DestroyWindow(g_window) ? 1 : 0);
            std::fflush(stdout);
        }
    }
    // Exit code 0 means Terminate arrived. Code 3 means the deadline passed first.
    return viewer->terminated ? 0 : 3;
}
