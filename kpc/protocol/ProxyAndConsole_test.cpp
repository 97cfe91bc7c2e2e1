// The sending base (results, asynchronous requests and their completions)
// and the console vocabulary in both directions.
#include "ProtocolTestSupport.h"
#include "KPCZelkConsoleCommandProxy.h"
#include "KPCZelkConsoleVocabulary.h"
#include "KPCZelkViewerCommandProxy.h"
#include "ScopedHandle.h"
#include "VocabularyTableChecks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

// Blocks this process has allocated through operator new and not yet freed.
static std::atomic<long> g_liveBlocks{0};

// While armed, a request of 1 GiB or more gets address space whose pages all
// share one 1 MiB section: a 2 GiB script can be built without 2 GiB of memory.
namespace {
// Set only while the oversized-script test builds its string and cleared right after, so no other
// allocation is redirected.
bool g_hugeArmed = false;
// Start of the one live huge mapping, or null. operator new maps at most one at a time, and
// operator delete recognises it by this address.
uint8_t* g_hugeBase = nullptr;
// Views mapped so far. UnmapHuge unmaps exactly this many, so it also undoes a mapping that failed
// partway.
size_t g_hugePieces = 0;
constexpr size_t kHugePiece = size_t(1) << 20;

void UnmapHuge()
{
    for (size_t i = 0; i < g_hugePieces; ++i)
        UnmapViewOfFile(g_hugeBase + i * kHugePiece);
    g_hugeBase = nullptr;
    g_hugePieces = 0;
}

// Rounds n up to whole 1 MiB pieces: n = 2^31 bytes gives 2048 pieces, and 1.5 MiB gives 2. All
// pieces are views of the same section, so a write to one piece shows in every other.
void* MapHuge(size_t n)
{
    const size_t pieces = (n + kHugePiece - 1) / kHugePiece;
    // The views keep the section alive once its handle is closed.
    const ScopedHandle section(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kHugePiece, nullptr));
    // A failed section makes operator new throw std::bad_alloc.
    if (!section)
        return nullptr;
    // Find a free range, then fill it with views of the one section.
    uint8_t* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, pieces * kHugePiece, MEM_RESERVE, PAGE_NOACCESS));
    if (base)
        VirtualFree(base, 0, MEM_RELEASE);
    g_hugeBase = base;
    for (g_hugePieces = 0; base && g_hugePieces < pieces; ++g_hugePieces)
    {
        // If any view cannot be mapped at its address, all earlier views are unmapped and null is
        // returned; clearing base also ends the loop.
        if (!MapViewOfFileEx(section.get(), FILE_MAP_WRITE, 0, 0, kHugePiece, base + g_hugePieces * kHugePiece))
        {
            UnmapHuge();
            base = nullptr;
        }
    }
    return base;
}
} // namespace

void* operator new(size_t n)
{
    // Only armed requests of at least 1 GiB are mapped, and only while no other huge mapping is
    // live; any other request goes to the process heap.
    if (g_hugeArmed && n >= (size_t(1) << 30) && !g_hugeBase)
    {
        if (void* p = MapHuge(n))
            return p;
        throw std::bad_alloc();
    }
    // A zero-byte request still gets a one-byte block, so each call returns a distinct non-null
    // pointer.
    if (void* p = HeapAlloc(GetProcessHeap(), 0, n ? n : 1))
    {
        // Only heap blocks are counted; the huge mapping never touches g_liveBlocks.
        ++g_liveBlocks;
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (!p)
        return;
    // The huge block is unmapped rather than freed to the heap, and leaves the count alone.
    if (p == g_hugeBase)
    {
        UnmapHuge();
        return;
    }
    --g_liveBlocks;
    HeapFree(GetProcessHeap(), 0, p);
}
// Sized deletes take the same path, so the count stays balanced whichever form the library calls.
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

using namespace ptest;

namespace {

// The peer's id is the application's to give; the dispatcher leaves the viewer's operations to it.
static_assert(std::is_abstract<KPCCommandProxy>::value, "GetAppId stays pure");
static_assert(std::is_abstract<KPCZelkViewerCommandProxy>::value, "GetAppId stays pure");
static_assert(std::is_abstract<KPCZelkConsoleCommandProxy>::value, "GetAppId stays pure");
static_assert(std::is_abstract<KPCZelkViewerCommandHandler>::value, "viewer operations stay pure");
static_assert(std::is_abstract<KPCZelkConsoleCommandHandler>::value, "console operations stay pure");

// The reply as a completion saw it, without the processor's own routing keys.
std::string Completion(const char* name, const DataPack& reply, void* userData)
{
    // The copy lets the routing keys be erased without touching the reply the processor passes on.
    DataPack r = reply;
    r.erase(L"$CallbackFuncPtr");
    r.erase(L"$UserDataPtr");
    // For a LoadModel completion given user data, this yields "OnLoadModelAsyncFinished
    // $HandlerReturnCode=i:0 userdata".
    return std::string(name) + " " + Describe(r) + (userData ? " userdata" : "");
}

class RecordingViewerProxy : public KPCZelkViewerCommandProxy
{
public:
    explicit RecordingViewerProxy(std::vector<std::string>* log) : log(log) {}
    // Points at the owning Link's completions, which the Link declares first so that it outlives
    // the proxy.
    std::vector<std::string>* log;

    std::wstring GetAppId() override { return L"ZelkViewer"; }
// Each RECORD(name) overrides that completion to append Completion(name, ...) to the log. The
// macro stays defined through RecordingConsoleProxy and is undefined at its end.
#define RECORD(op) \
    void op(const DataPack& r, void* u) override { log->push_back(Completion(#op, r, u)); }
    RECORD(OnTerminateAsyncFinished)
    RECORD(OnHighlightAsyncFinished)
    RECORD(OnClearHighlightAsyncFinished)
    RECORD(OnSetCameraAsyncFinished)
    RECORD(OnCaptureViewAsyncFinished)
    RECORD(OnLoadModelAsyncFinished)
    RECORD(OnAppendModelAsyncFinished)
    RECORD(OnStartPairViewAsyncFinished)
    RECORD(OnEndPairViewAsyncFinished)
    RECORD(OnNotifyConsoleReadyAsyncFinished)
    RECORD(OnPlayScriptAsyncFinished)
};

class RecordingConsoleProxy : public KPCZelkConsoleCommandProxy
{
public:
    explicit RecordingConsoleProxy(std::vector<std::string>* log) : log(log) {}
    std::vector<std::string>* log;

    std::wstring GetAppId() override { return L"ZelkConsole"; }
    RECORD(OnTerminateAsyncFinished)
    RECORD(OnSyncCameraAsyncFinished)
    RECORD(OnNotifyReadyAsyncFinished)
    RECORD(OnNotifyWarningAsyncFinished)
#undef RECORD
};

// A proxy below the recording one: its override is the one that must run.
class DerivedViewerProxy : public RecordingViewerProxy
{
public:
    using RecordingViewerProxy::RecordingViewerProxy;
    // Logs under "derived" so a test can tell this override ran instead of RecordingViewerProxy's.
    void OnLoadModelAsyncFinished(const DataPack& r, void* u) override { log->push_back(Completion("derived", r, u)); }
};

// Members are built in declaration order, so completions exists before the proxy takes its
// address. The proxy is destroyed before the processor and handler it refers to.
template <class Handler, class Proxy> struct Link
{
    std::vector<std::string> completions;
    Handler handler;
    LoopbackProcessor processor;
    Proxy proxy{&completions};
    Link()
    {
        processor.handler = &handler;
        proxy.SetCommandProcessor(&processor);
    }
};

using ViewerLink = Link<RecordingViewer, RecordingViewerProxy>;
using ConsoleLink = Link<RecordingConsole, RecordingConsoleProxy>;

template <class L> struct AsyncRow
{
    const char* label;
    std::function<int(decltype(L::proxy)&)> send;
    std::string wire;        // request keys, "$Command" included
    // The processor's expected lastLcfs; an Lcfs send also leaves no pending entry.
    bool lcfs;
    std::string completion;  // what the completion saw; empty when none may run
};

// Each row runs twice on fresh links: once delivered normally, and once through every refusal
// path.
template <class L> void CheckAsyncRows(const std::vector<AsyncRow<L>>& rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.label);
        {
            L link;
            EXPECT_EQ(row.send(link.proxy), 0);
            EXPECT_EQ(Describe(link.processor.lastCommand), Sorted(row.wire));
            EXPECT_EQ(link.processor.lastLcfs, row.lcfs);
            // A completing send adds one pending entry, which delivery removes.
            EXPECT_EQ(link.proxy.GetPendingCount(), row.lcfs ? 0u : 1u);
            link.processor.DeliverAll();
            EXPECT_EQ(link.proxy.GetPendingCount(), 0u);
            EXPECT_EQ(link.completions, row.completion.empty() ? std::vector<std::string>{}
                                                               : std::vector<std::string>{row.completion});
        }
        {
            // Failed or skipped sends leave nothing pending and never complete.
            L link;
            // With no processor, the sender answers -1.
            link.proxy.SetCommandProcessor(nullptr);
            EXPECT_EQ(row.send(link.proxy), -1);
            link.proxy.SetCommandProcessor(&link.processor);
            // A disconnected processor makes the sender return 0 yet send nothing; sent stays 0
            // below.
            link.processor.connected = false;
            EXPECT_EQ(row.send(link.proxy), 0);
            link.processor.connected = true;
            // Processor results 1 and 2 come back from the named senders as -9999 and -9998.
            link.processor.forcedResult = 1;
            EXPECT_EQ(row.send(link.proxy), -9999);
            link.processor.forcedResult = 2;
            EXPECT_EQ(row.send(link.proxy), -9998);
            // A refused send frees its request context at once.
            const long live = g_liveBlocks;
            EXPECT_EQ(row.send(link.proxy), -9998);
            link.processor.forcedResult = 1;
            EXPECT_EQ(row.send(link.proxy), -9999);
            EXPECT_EQ(g_liveBlocks.load(), live);
            EXPECT_EQ(link.processor.sent, 0);
            EXPECT_EQ(link.proxy.GetPendingCount(), 0u);
            // Nothing was queued, so delivery runs no completion.
            link.processor.DeliverAll();
            EXPECT_TRUE(link.completions.empty());
        }
    }
}

TEST(AsyncSenders, ViewerSideCompletionsRunOnceAndLcfsNever)
{
    // Filled with -1 so the final check shows the asynchronous capture left it alone.
    DataPackMatrix4 camera = Mat(-1);
    const std::string ok = "$HandlerReturnCode=i:0";
    // SetCameraAsync and PlayScriptAsyncLcfs are the two Lcfs rows, so both expect no completion.
    // CaptureViewAsync's completion sees the handler's camera, matrix 100, not the caller's -1.
    std::vector<AsyncRow<ViewerLink>> rows = {
        {"TerminateAsync", [](auto& p) { return p.TerminateAsync(); }, "$Command=s'Terminate'", false,
         "OnTerminateAsyncFinished " + ok},
        {"HighlightAsync", [](auto& p) { return p.HighlightAsync({L"a"}); }, "$Command=s'Highlight' IDs=[s'a']", false,
         "OnHighlightAsyncFinished " + ok},
        {"ClearHighlightAsync", [](auto& p) { return p.ClearHighlightAsync(); }, "$Command=s'ClearHighlight'", false,
         "OnClearHighlightAsyncFinished " + ok},
        {"SetCameraAsync", [](auto& p) { return p.SetCameraAsync(Mat(1)); }, "$Command=s'SetCamera' Camera=" + MatS(1),
         true, ""},
        {"CaptureViewAsync", [&camera](auto& p) { return p.CaptureViewAsync(L"p", &camera, 3, 4); },
         "$Command=s'CaptureView' ImgPath=s'p' Width=i:3 Height=i:4", false,
         "OnCaptureViewAsyncFinished " + ok + " Camera=" + MatS(100)},
        {"LoadModelAsync", [](auto& p) { auto c = Mat(1); return p.LoadModelAsync(L"m", &c, true); },
         "$Command=s'LoadModel' PvxPath=s'm' Force=b:1 Camera=" + MatS(1), false, "OnLoadModelAsyncFinished " + ok},
        {"AppendModelAsync", [](auto& p) { return p.AppendModelAsync(L"a"); }, "$Command=s'AppendModel' PvxPath=s'a'",
         false, "OnAppendModelAsyncFinished " + ok},
        {"StartPairViewAsync", [](auto& p) { return p.StartPairViewAsync(L"A", L"b"); },
         "$Command=s'StartPairView' ApplicationName2nd=s'A' PvxPath2nd=s'b'", false,
         "OnStartPairViewAsyncFinished " + ok},
        {"EndPairViewAsync", [](auto& p) { return p.EndPairViewAsync(); }, "$Command=s'EndPairView'", false,
         "OnEndPairViewAsyncFinished " + ok},
        {"NotifyConsoleReadyAsync", [](auto& p) { return p.NotifyConsoleReadyAsync(); },
         "$Command=s'NotifyConsoleReady'", false, "OnNotifyConsoleReadyAsyncFinished " + ok},
        {"PlayScriptAsync", [](auto& p) { return p.PlayScriptAsync("{}"); },
         "$Command=s'PlayScript' PlayScriptUtf8=blob'{}\\0'", false, "OnPlayScriptAsyncFinished " + ok},
        {"PlayScriptAsyncLcfs", [](auto& p) { return p.PlayScriptAsyncLcfs("{}"); },
         "$Command=s'PlayScript' PlayScriptUtf8=blob'{}\\0'", true, ""},
    };
    CheckAsyncRows(rows);
    // The camera argument of the asynchronous capture is never written.
    EXPECT_EQ(Describe(ToValue(camera)), MatS(-1));
}

TEST(AsyncSenders, ConsoleSide)
{
    // SyncCameraAsync is the console side's Lcfs row, so it expects no completion.
    std::vector<AsyncRow<ConsoleLink>> rows = {
        {"NotifyReadyAsync", [](auto& p) { return p.NotifyReadyAsync(42); }, "$Command=s'NotifyReady' Hwnd=i:42", false,
         "OnNotifyReadyAsyncFinished $HandlerReturnCode=i:0"},
        {"NotifyWarningAsync", [](auto& p) { return p.NotifyWarningAsync(L"w"); },
         "$Command=s'NotifyWarning' Message=s'w'", false, "OnNotifyWarningAsyncFinished $HandlerReturnCode=i:0"},
        {"SyncCameraAsync", [](auto& p) { return p.SyncCameraAsync(Mat(1)); }, "$Command=s'SyncCamera' Camera=" + MatS(1),
         true, ""},
        {"TerminateAsync", [](auto& p) { return p.TerminateAsync(); }, "$Command=s'Terminate'", false,
         "OnTerminateAsyncFinished $HandlerReturnCode=i:0"},
    };
    CheckAsyncRows(rows);
}

TEST(AsyncSenders, MostDerivedCompletionRunsWithTheHandlersCode)
{
    std::vector<std::string> log;
    RecordingViewer viewer;
    // The handler's result -999 reaches both completions as $HandlerReturnCode.
    viewer.result = -999;
    LoopbackProcessor processor;
    processor.handler = &viewer;
    DerivedViewerProxy proxy(&log);
    proxy.SetCommandProcessor(&processor);
    // Two sends before delivery keep two pending entries, and the derived override runs once for
    // each.
    EXPECT_EQ(proxy.LoadModelAsync(L"m", nullptr, false), 0);
    EXPECT_EQ(proxy.LoadModelAsync(L"n", nullptr, false), 0);
    EXPECT_EQ(proxy.GetPendingCount(), 2u);
    processor.DeliverAll();
    EXPECT_EQ(log, (std::vector<std::string>{"derived $HandlerReturnCode=i:-999", "derived $HandlerReturnCode=i:-999"}));
    EXPECT_EQ(proxy.GetPendingCount(), 0u);
}

TEST(AsyncSenders, DestroyingTheProxyFreesPendingRequestsWithoutCompleting)
{
    std::vector<std::string> log;
    RecordingViewer viewer;
    LoopbackProcessor processor;
    processor.handler = &viewer;
    // Reserved before the count is read, so queuing two requests does not allocate and shift the
    // count.
    processor.queue.reserve(4);
    // Taken before the proxy exists, so after its reset everything allocated since must have been
    // freed.
    const long live = g_liveBlocks;
    auto proxy = std::make_unique<RecordingViewerProxy>(&log);
    proxy->SetCommandProcessor(&processor);
    EXPECT_EQ(proxy->EndPairViewAsync(), 0);
    EXPECT_EQ(proxy->PlayScriptAsync("x"), 0);
    EXPECT_EQ(proxy->GetPendingCount(), 2u);
    proxy.reset();
    processor.queue.clear();   // the contexts are gone with the proxy: never delivered
    // Clearing releases what the last request left in the processor, so only the proxy's contexts
    // are measured.
    processor.lastCommand.clear();
    EXPECT_EQ(g_liveBlocks.load(), live) << "every pending request context was freed";
}

TEST(AsyncSenders, ThrowingCompletionStillReleasesItsRequest)
{
    struct Throwing : RecordingViewerProxy
    {
        using RecordingViewerProxy::RecordingViewerProxy;
        // Throws a KPCException with code 0 out of the completion.
        void OnEndPairViewAsyncFinished(const DataPack&, void*) override { throw kpc::KPCException(0, L""); }
    };
    std::vector<std::string> log;
    RecordingViewer viewer;
    LoopbackProcessor processor;
    processor.handler = &viewer;
    Throwing proxy(&log);
    proxy.SetCommandProcessor(&processor);
    EXPECT_EQ(proxy.EndPairViewAsync(), 0);
    // ThrownCode reports the completion's code 0, and the pending entry is gone anyway.
    EXPECT_EQ(ThrownCode([&] { processor.DeliverAll(); }), 0);
    EXPECT_EQ(proxy.GetPendingCount(), 0u);
}

// Counts runs and also serves as the user-data pointer that the first send passes.
int g_callbackRuns = 0;
void PlainCallback(const DataPack& reply, void* userData)
{
    EXPECT_EQ(reply.Get(L"$HandlerReturnCode").GetInt32(), 0);
    EXPECT_EQ(userData, &g_callbackRuns);
    ++g_callbackRuns;
}

TEST(AsyncSenders, PlainCallbackKeepsNoPendingEntry)
{
    ViewerLink link;
    DataPack q;
    q.Set(L"$Command", ToValue(L"ClearHighlight"));
    // A plain function callback is not tracked as pending.
    EXPECT_EQ(link.proxy.SendCommandAsyncWithCallback(q, &PlainCallback, &g_callbackRuns, false), 0);
    EXPECT_EQ(link.proxy.GetPendingCount(), 0u);
    link.processor.DeliverAll();
    EXPECT_EQ(g_callbackRuns, 1);
    link.processor.forcedResult = 2;
    // Unlike the named async senders, this path returns the processor's own 2 rather than -9998.
    // With no processor it returns 1 rather than -1.
    EXPECT_EQ(link.proxy.SendCommandAsyncWithCallback(q, &PlainCallback, nullptr, false), 2);
    link.proxy.SetCommandProcessor(nullptr);
    EXPECT_EQ(link.proxy.SendCommandAsyncWithCallback(q, &PlainCallback, nullptr, false), 1);
    EXPECT_FALSE(link.proxy.IsConnected());
}

TEST(HandlerResults, LogText)
{
    // Each text is the code in parentheses followed by its name in brackets.
    EXPECT_EQ(KPCHandlerResultText(0), "Error code (0) [NO_ERROR]");
    EXPECT_EQ(KPCHandlerResultText(-1), "Error code (-1) [CANCEL]");
    EXPECT_EQ(KPCHandlerResultText(-900), "Error code (-900) [NOT_IMPLEMENT]");
    EXPECT_EQ(KPCHandlerResultText(-999), "Error code (-999) [I_AM_BUSY_CALL_ME_LATER]");
    EXPECT_EQ(KPCHandlerResultText(900), "Error code (900) [INVALID_ARGUMENTS]");
    EXPECT_EQ(KPCHandlerResultText(901), "Error code (901) [INVALID_PRECONDITIONS]");
    EXPECT_EQ(KPCHandlerResultText(-9997), "Error code (-9997) [API_ERROR]");
}

// Console vocabulary: sender, byte form, console handler, reply.
struct ConsoleOuts
{
    // Starts at values no handler reply supplies, so an untouched output is visible after a failed
    // call.
    bool loaded = false;
    std::wstring version = L"old1", stamp = L"old2";
};

struct ConsoleRow
{
    const char* label;
    std::function<int(KPCZelkConsoleCommandProxy&, ConsoleOuts&)> send;
    std::string wire;
    std::string call;
    // True when the sender reads keys from the reply; a failing handler then yields -9997 instead
    // of its own code, because the reply lacks those keys.
    bool readsReply;
};

std::vector<ConsoleRow> ConsoleRows()
{
    return {
        {"IsModelLoaded", [](auto& p, auto& o) { return p.IsModelLoaded(&o.loaded); }, "$Command=s'IsModelLoaded'",
         "IsModelLoaded(out)", true},
        {"IsModelLoaded+null", [](auto& p, auto&) { return p.IsModelLoaded(nullptr); }, "$Command=s'IsModelLoaded'",
         "IsModelLoaded(out)", true},
        {"LoadModel", [](auto& p, auto&) { return p.LoadModel(L"m", nullptr, false); },
         "$Command=s'LoadModel' PvxPath=s'm' Force=b:0", "LoadModel(s'm',null,b:0)", false},
        {"LoadModel+camera", [](auto& p, auto&) { auto c = Mat(1); return p.LoadModel(L"m", &c, true); },
         "$Command=s'LoadModel' PvxPath=s'm' Force=b:1 Camera=" + MatS(1), "LoadModel(s'm'," + MatS(1) + ",b:1)", false},
        {"SelectRelated", [](auto& p, auto&) { return p.SelectRelated({L"a", L"b"}); },
         "$Command=s'SelectRelated' ElemIDs=[s'a',s'b']", "SelectRelated([s'a',s'b'])", false},
        {"SelectRelated+empty", [](auto& p, auto&) { return p.SelectRelated({}); }, "$Command=s'SelectRelated' ElemIDs=[]",
         "SelectRelated([])", false},
        {"SyncCamera", [](auto& p, auto&) { return p.SyncCamera(Mat(1)); }, "$Command=s'SyncCamera' Camera=" + MatS(1),
         "SyncCamera(" + MatS(1) + ")", false},
        {"NotifyReady", [](auto& p, auto&) { return p.NotifyReady(1234); }, "$Command=s'NotifyReady' Hwnd=i:1234",
         "NotifyReady(i:1234)", false},
        {"NotifyTermination", [](auto& p, auto&) { return p.NotifyTermination(); }, "$Command=s'NotifyTermination'",
         "NotifyTermination()", false},
        {"NotifyWarning", [](auto& p, auto&) { return p.NotifyWarning(L"w"); }, "$Command=s'NotifyWarning' Message=s'w'",
         "NotifyWarning(s'w')", false},
        {"ExportCheckResults", [](auto& p, auto& o) { return p.ExportCheckResults(L"r.tmv", o.version, o.stamp); },
         "$Command=s'ExportCheckResults' TmvPath=s'r.tmv'", "ExportCheckResults(s'r.tmv',out,out)", true},
        {"ClearDocument", [](auto& p, auto&) { return p.ClearDocument(); }, "$Command=s'ClearDocument'", "ClearDocument()",
         false},
        {"SetWindowVisibility", [](auto& p, auto&) { return p.SetWindowVisibility(true); },
         "$Command=s'SetWindowVisibility' Visible=b:1", "SetWindowVisibility(b:1)", false},
        {"Terminate", [](auto& p, auto&) { return p.Terminate(); }, "$Command=s'Terminate'", "Terminate()", false},
        {"SetNotificationMessage", [](auto& p, auto&) { return p.SetNotificationMessage(L"hi"); },
         "$Command=s'SetNotificationMessage' Message=s'hi'", "SetNotificationMessage(s'hi')", false},
    };
}

TEST(ConsoleVocabulary, RoundTrips)
{
    for (const auto& row : ConsoleRows())
    {
        SCOPED_TRACE(row.label);
        {
            ConsoleLink link;
            ConsoleOuts o;
            EXPECT_EQ(row.send(link.proxy, o), 0);
            EXPECT_EQ(Describe(link.processor.lastCommand), Sorted(row.wire));
            // The handler's call log, with its arguments as received.
            EXPECT_EQ(link.handler.Joined(), row.call);
            if (std::string(row.label) == "IsModelLoaded")
            {
                EXPECT_TRUE(o.loaded);
            }
            if (std::string(row.label) == "ExportCheckResults")
            {
                EXPECT_EQ(o.version + L" " + o.stamp, L"v2 2026-01-01");
            }
        }
        {
            // A failing operation answers no reply keys: getters then see -9997.
            ConsoleLink link;
            // With 901 the handler fails, so its reply carries no output keys.
            link.handler.result = 901;
            ConsoleOuts o;
            // IsModelLoaded and ExportCheckResults read reply keys, so they get -9997 and keep
            // their earlier outputs; the other rows return 901 itself.
            EXPECT_EQ(row.send(link.proxy, o), row.readsReply ? -9997 : 901);
            EXPECT_FALSE(o.loaded);
            EXPECT_EQ(o.version, L"old1");
            link.proxy.SetCommandProcessor(nullptr);
            EXPECT_EQ(row.send(link.proxy, o), -1);
            link.proxy.SetCommandProcessor(&link.processor);
            link.processor.connected = false;
            // The disconnected send returns 0 without reaching the processor, so sent counts only
            // the first send.
            EXPECT_EQ(row.send(link.proxy, o), 0);
            EXPECT_EQ(link.processor.sent, 1);
        }
    }
}

TEST(ConsoleVocabulary, ProxyAndHandlerFollowTheTable)
{
    SendRowsAgainstTable(ConsoleRows(), ZelkConsoleVocabulary::kCommands, SendThroughProxy<ConsoleLink, ConsoleOuts>());
    WalkTableThroughHandler<RecordingConsole>(ZelkConsoleVocabulary::kCommands);
}

TEST(ConsoleVocabulary, ReceivingChecks)
{
    RecordingConsole console;
    DataPack reply;
    // Each malformed request throws before any operation runs, so calls stays empty and nothing is
    // written to reply.
    auto code = [&](const DataPack& q) { return ThrownCode([&] { console.HandleCommand(q, reply); }); };
    // PvxPath alone is refused with 2 because Force is required.
    EXPECT_EQ(code(Request(L"LoadModel", {{L"PvxPath", ToValue(L"m")}})), 2);
    EXPECT_EQ(code(Request(L"LoadModel", {{L"PvxPath", ToValue(L"m")}, {L"Force", ToValue(1)}})), 0);
    EXPECT_EQ(code(Request(L"LoadModel", {{L"PvxPath", ToValue(L"m")}, {L"Camera", ToValue(V(0, 0, 0))}, {L"Force", ToValue(true)}})), 0);
    // "Camera" is read before "Force".
    EXPECT_EQ(code(Request(L"LoadModel", {{L"PvxPath", ToValue(L"m")}, {L"Camera", ToValue(V(0, 0, 0))}})), 0);
    EXPECT_EQ(code(Request(L"LoadModel", {{L"Camera", ToValue(Mat(1))}, {L"Force", ToValue(true)}})), 2);
    EXPECT_EQ(code(Request(L"NotifyReady", {{L"Hwnd", DataPackValue::FromInt64(5)}})), 0);
    EXPECT_EQ(code(Request(L"SelectRelated", {{L"ElemIDs", ToValue(IntList{1})}})), 0);
    EXPECT_EQ(code(Request(L"SyncCamera", {})), 2);
    EXPECT_EQ(code(Request(L"NotifyWarning", {{L"Message", ToValue(1)}})), 0);
    EXPECT_EQ(code(Request(L"ExportCheckResults", {})), 2);
    EXPECT_TRUE(console.calls.empty());
    EXPECT_TRUE(reply.empty());

    // A missing Hwnd reads as 0. The lower-case "isModelLoaded" runs no operation yet still
    // returns 0, so command names match only exactly.
    EXPECT_EQ(console.HandleCommand(Request(L"NotifyReady", {}), reply), 0);
    EXPECT_EQ(console.HandleCommand(Request(L"isModelLoaded", {}), reply), 0);
    EXPECT_EQ(console.Joined(), "NotifyReady(i:0)");
    EXPECT_TRUE(reply.empty());

    // Outputs start empty: an operation that leaves them alone answers empty values.
    console.write = false;
    // With write false the outputs stay empty, yet the reply still carries both keys.
    EXPECT_EQ(console.HandleCommand(Request(L"ExportCheckResults", {{L"TmvPath", ToValue(L"t")}}), reply), 0);
    EXPECT_EQ(Describe(reply), "DataVersion=s'' Timestamp=s''");
    reply.clear();
    EXPECT_EQ(console.HandleCommand(Request(L"IsModelLoaded", {}), reply), 0);
    EXPECT_EQ(Describe(reply), "Loaded=b:0");
}

TEST(ViewerSenders, ScriptTooLongForTheBlobIsRefusedBeforeSending)
{
    // 2^31 - 1 bytes: with its zero byte the blob count would not fit 32 bits.
    g_hugeArmed = true;
    std::string script;
    try
    {
        // The string asks for more than 1 GiB, so operator new maps it over the one 1 MiB section
        // instead of taking it from the heap.
        script.assign(size_t(2147483647), 'x');
    }
    catch (const std::bad_alloc&)
    {
    }
    // Disarmed at once, so the proxy's own allocations come from the heap.
    g_hugeArmed = false;
    if (script.empty())
        GTEST_SKIP() << "no address space for a 2 GiB script";
    ViewerLink link;
    // All three script senders refuse with 900 and send nothing.
    EXPECT_EQ(link.proxy.PlayScript(script), 900);
    EXPECT_EQ(link.proxy.PlayScriptAsync(script), 900);
    EXPECT_EQ(link.proxy.PlayScriptAsyncLcfs(script), 900);
    EXPECT_EQ(link.processor.sent, 0);
    EXPECT_EQ(link.proxy.GetPendingCount(), 0u);
    script.pop_back();   // one byte less fits: the check is the limit, not a guess
    // 2147483646 bytes plus the zero byte make 2147483647, which fits a signed 32-bit count.
    EXPECT_TRUE(KPCZelkViewerCommandProxy::ScriptFitsBlob(script.size()));
    // Swapping with an empty string frees the mapping through operator delete before the test
    // ends.
    std::string().swap(script);
}

TEST(ConsoleVocabulary, UnpackRoutinesServeADerivedHandler)
{
    // A console that serves "LoadModel" itself first, then hands it to the routine of its base.
    struct Console : RecordingConsole
    {
        // Serves LoadModel and IsModelLoaded through the base's unpack routines and passes every
        // other command to RecordingConsole.
        int HandleCommand(const DataPack& request, DataPack& reply) override
        {
            if (request.Get(L"$Command").GetWString() == L"LoadModel")
            {
                ++seen;
                // UnpackLoadModel reads the keys and calls the operation, as the call log shows,
                // without needing a reply.
                return UnpackLoadModel(request);
            }
            if (request.Get(L"$Command").GetWString() == L"IsModelLoaded")
                return UnpackIsModelLoaded(request, reply);
            return RecordingConsole::HandleCommand(request, reply);
        }
        int seen = 0;
    } console;
    DataPack reply;
    EXPECT_EQ(console.HandleCommand(Request(L"LoadModel", {{L"PvxPath", ToValue(L"m")}, {L"Force", ToValue(true)}}), reply), 0);
    EXPECT_EQ(console.seen, 1);
    EXPECT_EQ(console.Joined(), "LoadModel(s'm',null,b:1)");
    EXPECT_EQ(console.HandleCommand(Request(L"IsModelLoaded", {}), reply), 0);
    // UnpackIsModelLoaded writes "Loaded" into the reply it is given.
    EXPECT_EQ(reply.count(L"Loaded"), 1u);
}

TEST(ConsoleVocabulary, ReplyReading)
{
    ConsoleLink link;
    ConsoleOuts o;
    // Dropping Timestamp makes the call return -9997, yet version still takes the reply's "v2".
    // Each present key is written, and a missing one leaves its output as it was.
    link.processor.editReply = [](DataPack& r) { r.erase(L"Timestamp"); };
    EXPECT_EQ(link.proxy.ExportCheckResults(L"t", o.version, o.stamp), -9997);
    EXPECT_EQ(o.version, L"v2");
    EXPECT_EQ(o.stamp, L"old2");
    link.processor.editReply = [](DataPack& r) { r.Set(L"Loaded", ToValue(1)); };
    EXPECT_EQ(ThrownCode([&] { link.proxy.IsModelLoaded(nullptr); }), 0);
    // Without "Loaded" the getter returns -9997, even though it was given no output pointer.
    link.processor.editReply = [](DataPack& r) { r.erase(L"Loaded"); };
    EXPECT_EQ(link.proxy.IsModelLoaded(nullptr), -9997);
}

} // namespace
