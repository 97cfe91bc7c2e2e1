// Every check, subject and CAD command from its proxy through the byte form to
// the receiving application and back, and the handler chains beneath them.
#include "CheckCadDoubles.h"
#include "KPCCadVocabulary.h"
#include "KPCCheckVocabulary.h"
#include "KPCSubjectVocabulary.h"
#include "VocabularyTableChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace ptest;

namespace {

// Outputs a sender writes into, filled with sentinels first.
struct Outs
{
    // Sentinels that show whether a sender wrote to its output at all.
    std::wstring s = L"old";
    int32_t code = -77;
};

// Both applications behind one loopback processor; each row says which one it talks to.
struct Link
{
    // Both recorders log the operation calls they receive; Aim chooses which one the processor
    // hands requests to.
    RecordingChecker checker;
    RecordingCad cad;
    LoopbackProcessor processor;
    TestCheckProxy check;
    TestCadProxy cadProxy;
    // Both proxies send through the same processor.
    Link()
    {
        check.SetCommandProcessor(&processor);
        cadProxy.SetCommandProcessor(&processor);
    }
    // Only the targeted recorder ever logs, so the joined text shows both what was called and
    // which application saw it.
    std::string Calls() const { return checker.Joined() + cad.Joined(); }
    // Sets both recorders so that whichever a row targets returns r.
    void SetResult(int r) { checker.result = cad.result = r; }
};

struct Row
{
    // The command name, optionally followed by '+' and a variant tag.
    const char* label;
    // Chooses which recorder Aim installs as the handler.
    bool toCad;
    // Calls one proxy method, passing outputs in Outs, and returns its result.
    std::function<int(Link&, Outs&)> send;
    std::string wire;   // request keys besides "$Command", any order
    std::string call;   // the operation calls the application saw, ';'-separated
    bool readsReply;    // the sender reads a reply key back
    std::function<void(const Outs&)> check;  // outputs after a successful answer
};

// cam has static storage so the capture-less lambdas can use it, and its address stays valid
// whenever a row is sent.
std::vector<Row> Rows()
{
    static const DataPackMatrix4 cam = Mat(1);
    return {
        // Check vocabulary.
        {"SaveTmvFile", false, [](Link& l, Outs&) { return l.check.SaveTmvFile(L"r.tmv"); }, "TmvFileName=s'r.tmv'",
         "SaveTmvFile(s'r.tmv')", false, nullptr},
        {"OpenTmvFile", false, [](Link& l, Outs&) { return l.check.OpenTmvFile(L"r.tmv", nullptr); },
         "TmvFileName=s'r.tmv'", "OpenTmvFile(s'r.tmv',null)", false, nullptr},
        {"OpenTmvFile+camera", false, [](Link& l, Outs&) { return l.check.OpenTmvFile(L"", &cam); },
         "TmvFileName=s'' Camera=" + MatS(1), "OpenTmvFile(s''," + MatS(1) + ")", false, nullptr},
        {"GetCheckConfiguration", false, [](Link& l, Outs& o) { return l.check.GetCheckConfiguration(o.s); }, "",
         "GetCheckConfiguration(s'')", true, [](const Outs& o) { EXPECT_EQ(o.s, L"cfg"); }},
        {"SetCheckConfiguration", false, [](Link& l, Outs&) { return l.check.SetCheckConfiguration(L"a=1"); },
         "Config=s'a=1'", "SetCheckConfiguration(s'a=1')", false, nullptr},
        {"MergeCheckConfiguration", false, [](Link& l, Outs&) { return l.check.MergeCheckConfiguration(L""); },
         "Config=s''", "MergeCheckConfiguration(s'')", false, nullptr},
        {"GetCadDataVersionForCheckResult", false,
         [](Link& l, Outs& o) { return l.check.GetCadDataVersionForCheckResult(o.s); }, "",
         "GetCadDataVersionForCheckResult(s'')", true, [](const Outs& o) { EXPECT_EQ(o.s, L"v7"); }},
        {"ExecuteCheck", false, [](Link& l, Outs&) { return l.check.ExecuteCheck(); }, "", "ExecuteCheck()", false,
         nullptr},
        // Subject vocabulary, beneath the check vocabulary.
        {"ImportPvxAsSubject", false, [](Link& l, Outs&) { return l.check.ImportPvxAsSubject(L"m.pvx", L"3", nullptr); },
         "PvxFileName=s'm.pvx' DataVersion=s'3'", "ImportPvxAsSubject(s'm.pvx',s'3',null)", false, nullptr},
        {"ImportPvxAsSubject+camera", false,
         [](Link& l, Outs&) { return l.check.ImportPvxAsSubject(L"m.pvx", L"", &cam); },
         "PvxFileName=s'm.pvx' DataVersion=s'' Camera=" + MatS(1), "ImportPvxAsSubject(s'm.pvx',s''," + MatS(1) + ")",
         false, nullptr},
        {"SetExportAndExitMode", false, [](Link& l, Outs&) { return l.check.SetExportAndExitMode(L"out.pvx"); },
         "ExportFileName=s'out.pvx'", "SetExportAndExitMode(s'out.pvx')", false, nullptr},
        // Graphics-viewer and common commands reach a checking application through the chain.
        {"Highlight", false, [](Link& l, Outs&) { return l.check.Highlight({L"a"}); }, "IDs=[s'a']",
         "Highlight([s'a'])", false, nullptr},
        {"SetCamera", false, [](Link& l, Outs&) { return l.check.SetCamera(cam); }, "Camera=" + MatS(1),
         "SetCamera(" + MatS(1) + ")", false, nullptr},
        {"ClearDocument", false, [](Link& l, Outs&) { return l.check.ClearDocument(); }, "", "ClearDocument()", false,
         nullptr},
        // CAD vocabulary.
        {"ImportPvxAsRefGeometry", true, [](Link& l, Outs&) { return l.cadProxy.ImportPvxAsRefGeometry(L"ref.pvx"); },
         "PvxFileName=s'ref.pvx'", "ImportPvxAsRefGeometry(s'ref.pvx')", false, nullptr},
        {"StoreFileInCadData", true, [](Link& l, Outs& o) { return l.cadProxy.StoreFileInCadData(L"k", L"f.bin", o.code); },
         "Key=s'k' FileName=s'f.bin'", "StoreFileInCadData(s'k',s'f.bin',i:0)", true,
         [](const Outs& o) { EXPECT_EQ(o.code, 7); }},
        {"CreateAnnotations", true,
         [](Link& l, Outs&) { return l.cadProxy.CreateAnnotations({{L"A", {L"x"}}, {L"B", {}}}); },
         "AnnotList=s'A~1~x\\u0009B~0\\u0009'", "CreateAnnotations('A'{'x'},'B'{})", false, nullptr},
        {"CreateAnnotations+empty", true, [](Link& l, Outs&) { return l.cadProxy.CreateAnnotations({}); },
         "AnnotList=s''", "CreateAnnotations()", false, nullptr},
        // Formatted whatever the valid flag; an empty name and item survive.
        {"CreateAnnotations+invalid", true,
         [](Link& l, Outs&) { return l.cadProxy.CreateAnnotations({{L"", {L""}, false}}); },
         "AnnotList=s'~1~\\u0009'", "CreateAnnotations(''{''})", false, nullptr},
        {"SetCamera+cad", true, [](Link& l, Outs&) { return l.cadProxy.SetCamera(cam); }, "Camera=" + MatS(1),
         "SetCamera(" + MatS(1) + ")", false, nullptr},
        {"SetNotificationMessage+cad", true, [](Link& l, Outs&) { return l.cadProxy.SetNotificationMessage(L"m"); },
         "Message=s'm'", "SetNotificationMessage(s'm')", false, nullptr},
    };
}

// The command name of a row label ("OpenTmvFile+camera" -> "OpenTmvFile").
std::string CommandOf(const Row& r)
{
    // find returns npos when there is no '+', and substr then keeps the whole label.
    std::string s = r.label;
    return s.substr(0, s.find('+'));
}

void Aim(Link& link, const Row& row)
{
    // The cast gives both branches of the conditional one pointer type.
    link.processor.handler = row.toCad ? static_cast<KPCCommandHandler*>(&link.cad) : &link.checker;
}

// Each row is sent on a fresh link with handler result 0. The test expects exactly one request,
// with $Command plus the row's keys, and exactly the recorded call; when a row has a check, its
// outputs are verified. The set counts distinct command names, so SetCamera, sent to both
// applications, counts once.
TEST(CheckCadVocabulary, EverySenderBuildsItsKeysAndTheApplicationGetsItsArguments)
{
    std::set<std::string> commands;
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        commands.insert(CommandOf(row));
        Link link;
        Aim(link, row);
        Outs outs;
        EXPECT_EQ(row.send(link, outs), 0);
        EXPECT_EQ(link.processor.sent, 1);
        EXPECT_EQ(Describe(link.processor.lastCommand), Sorted("$Command=s'" + CommandOf(row) + "' " + row.wire));
        EXPECT_EQ(link.Calls(), row.call);
        if (row.check)
            row.check(outs);
    }
    // 7 check, 2 subject and 3 CAD commands, and a few of the layers beneath.
    EXPECT_EQ(commands.size(), 12u + 4u);
}

// With the handler returning -999, a sender that reads no reply returns -999 unchanged. One that
// reads a reply gets -9997, because a failing handler writes no reply key. In both cases the
// outputs keep their sentinels, while the application still received the call.
TEST(CheckCadVocabulary, HandlerResultComesBackAndFailedGettersGiveMissingReplyKey)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        Link link;
        Aim(link, row);
        link.SetResult(-999);
        Outs outs;
        EXPECT_EQ(row.send(link, outs), row.readsReply ? -9997 : -999);
        EXPECT_EQ(outs.s, L"old");
        EXPECT_EQ(outs.code, -77);
        EXPECT_EQ(link.Calls(), row.call);
    }
}

// The four outcomes come in turn: no processor gives -1, a disconnected processor gives 0, and
// forced results 1 and 2 give -9999 and -9998. In none of them does a request reach the processor
// or an application, and the outputs stay untouched.
TEST(CheckCadVocabulary, SendersWithoutProcessorOrLinkSendNothing)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.label);
        Link link;
        Aim(link, row);
        Outs outs;
        link.check.SetCommandProcessor(nullptr);
        link.cadProxy.SetCommandProcessor(nullptr);
        EXPECT_EQ(row.send(link, outs), -1);
        link.check.SetCommandProcessor(&link.processor);
        link.cadProxy.SetCommandProcessor(&link.processor);
        link.processor.connected = false;
        EXPECT_EQ(row.send(link, outs), 0);
        link.processor.connected = true;
        link.processor.forcedResult = 1;
        EXPECT_EQ(row.send(link, outs), -9999);
        link.processor.forcedResult = 2;
        EXPECT_EQ(row.send(link, outs), -9998);
        EXPECT_EQ(link.processor.sent, 0);
        EXPECT_EQ(link.Calls(), "");
        EXPECT_EQ(outs.s, L"old");
        EXPECT_EQ(outs.code, -77);
    }
}

// A command's row in the check, subject or CAD table; empty for the commands none holds.
const CommandRow& TableRow(const std::string& command)
{
    for (const CommandRow* c : {&ptest::TableRow(CheckVocabulary::kCommands, command),
                                &ptest::TableRow(SubjectVocabulary::kCommands, command),
                                &ptest::TableRow(CadVocabulary::kCommands, command)})
        if (c->name)
            return *c;
    return NoRow();
}

// Callback for SendRowsAgainstTable: it copies the reply out through the editReply hook and the
// request from the processor's last command.
void SendRow(const Row& row, DataPack& request, DataPack& reply)
{
    Link link;
    Aim(link, row);
    link.processor.editReply = [&](DataPack& r) { reply = r; };
    Outs outs;
    EXPECT_EQ(row.send(link, outs), 0);
    request = link.processor.lastCommand;
}

// The first three calls check the requests and replies the proxies produce against each table. The
// last three drive each table through the matching recording handler.
TEST(CheckCadVocabulary, ProxiesAndHandlersFollowTheirTables)
{
    SendRowsAgainstTable(Rows(), CheckVocabulary::kCommands, SendRow);
    SendRowsAgainstTable(Rows(), SubjectVocabulary::kCommands, SendRow);
    SendRowsAgainstTable(Rows(), CadVocabulary::kCommands, SendRow);
    WalkTableThroughHandler<RecordingChecker>(CheckVocabulary::kCommands);
    WalkTableThroughHandler<RecordingChecker>(SubjectVocabulary::kCommands);
    WalkTableThroughHandler<RecordingCad>(CadVocabulary::kCommands);
}

// Every key a row sends is removed once and retyped once. The handler is reused for both halves,
// so its logs and the reply are cleared in between.
TEST(CheckCadVocabulary, ReceiverRequiresKeysAndNeverConvertsKinds)
{
    for (const Row& row : Rows())
    {
        Link link;
        Aim(link, row);
        Outs outs;
        row.send(link, outs);
        const DataPack sent = link.processor.lastCommand;
        const KeyList& keys = TableRow(CommandOf(row)).request;
        for (const auto& kv : sent)
        {
            if (kv.first == L"$Command")
                continue;
            const std::string key = Narrow(kv.first);
            SCOPED_TRACE(std::string(row.label) + " " + key);
            Link fresh;
            Aim(fresh, row);
            KPCCommandHandler& handler = *fresh.processor.handler;
            DataPack reply;

            DataPack missing = sent;
            missing.erase(kv.first);
            const KeyRow* k = FindKey(keys, kv.first);
            // A key the table lists as allowed to be missing, unless it is Refused, makes the
            // handler return without throwing (-1 from ThrownCode, as in the cases below). Any
            // other missing key throws code 2.
            const int expected = k && k->absent != Absent::Refused ? -1 : 2;
            EXPECT_EQ(ThrownCode([&] { handler.HandleCommand(missing, reply); }), expected);

            // A present key of another kind fails, the optional camera included.
            fresh.checker.calls.clear();
            fresh.cad.calls.clear();
            reply.clear();
            DataPack wrong = sent;
            wrong.Set(kv.first, DataPackValue::FromInt64(1));
            // The same key given as a 64-bit integer throws code 0 before any call, leaving the
            // reply empty.
            EXPECT_EQ(ThrownCode([&] { handler.HandleCommand(wrong, reply); }), 0);
            EXPECT_EQ(fresh.Calls(), "");
            EXPECT_TRUE(reply.empty());
        }
    }
}

// Each request goes straight to a fresh recorder; a wrong-kind Camera throws 0, while a missing
// required key throws 2 first if it is read earlier.
TEST(CheckCadVocabulary, CameraAndFileNameChecksOfTheReceiver)
{
    const auto cam = ToValue(Mat(1));
    const auto vec = ToValue(V(1, 2, 3));
    const auto name = ToValue(L"r.tmv");
    struct Case
    {
        DataPack request;
        int thrown;   // -1: none
        std::string call;
    } cases[] = {
        {Request(L"OpenTmvFile", {{L"TmvFileName", name}, {L"Camera", vec}}), 0, ""},
        // The file name is read first.
        {Request(L"OpenTmvFile", {{L"Camera", cam}}), 2, ""},
        {Request(L"OpenTmvFile", {{L"Camera", vec}}), 2, ""},
        {Request(L"SaveTmvFile", {{L"Camera", cam}}), 2, ""},
        {Request(L"ImportPvxAsSubject", {{L"PvxFileName", name}, {L"Camera", cam}}), 2, ""},
        {Request(L"ImportPvxAsSubject", {{L"PvxFileName", name}, {L"DataVersion", name}, {L"Camera", vec}}), 0, ""},
        {Request(L"ImportPvxAsSubject", {{L"PvxFileName", name}, {L"DataVersion", name}, {L"Camera", cam}}), -1,
         "ImportPvxAsSubject(s'r.tmv',s'r.tmv'," + MatS(1) + ")"},
        {Request(L"SetCheckConfiguration", {{L"Config", ToValue(StringList{L"a"})}}), 0, ""},
        {Request(L"GetCheckConfiguration", {{L"Config", ToValue(1)}}), -1, "GetCheckConfiguration(s'')"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(Describe(c.request));
        RecordingChecker checker;
        DataPack reply;
        EXPECT_EQ(ThrownCode([&] { checker.HandleCommand(c.request, reply); }), c.thrown);
        EXPECT_EQ(checker.Joined(), c.call);
    }
}

// The camera handed to the operation has its valid flag set.
class CameraFlagChecker : public RecordingChecker
{
public:
    // One entry per call: true when a camera arrived and its valid flag is set.
    std::vector<bool> flags;
    int OpenTmvFile(const std::wstring&, const DataPackMatrix4* camera) override
    {
        flags.push_back(camera && camera->valid);
        return 0;
    }
    int ImportPvxAsSubject(const std::wstring&, const std::wstring&, const DataPackMatrix4* camera) override
    {
        flags.push_back(camera && camera->valid);
        return 0;
    }
};

TEST(CheckCadVocabulary, CameraArrivesFlaggedValid)
{
    CameraFlagChecker checker;
    LoopbackProcessor processor;
    processor.handler = &checker;
    TestCheckProxy proxy;
    proxy.SetCommandProcessor(&processor);
    const DataPackMatrix4 unflagged = Mat(1);
    // The matrix is passed through the proxy and the loopback processor, so the flag is judged on
    // the copy the handler receives.
    EXPECT_EQ(proxy.OpenTmvFile(L"r", &unflagged), 0);
    EXPECT_EQ(proxy.ImportPvxAsSubject(L"m", L"1", &unflagged), 0);
    EXPECT_EQ(checker.flags, (std::vector<bool>{true, true}));
}

TEST(CheckCadVocabulary, HandlerChains)
{
    // Names no layer of the chain knows, and names of the other vocabulary.
    for (const wchar_t* name : {L"", L"Nothing", L"executeCheck", L"ExecuteCheckAsync", L"CreateAnnotations",
                                L"StoreFileInCadData", L"LoadModel"})
    {
        SCOPED_TRACE(Narrow(name));
        RecordingChecker checker;
        DataPack reply;
        EXPECT_EQ(checker.HandleCommand(Request(name, {{L"AnnotList", ToValue(L"A~0")}}), reply), 0);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(checker.Joined(), "");
    }
    for (const wchar_t* name : {L"", L"ExecuteCheck", L"ImportPvxAsSubject", L"OpenTmvFile", L"GetCheckConfiguration",
                                L"createAnnotations"})
    {
        SCOPED_TRACE(Narrow(name));
        RecordingCad cad;
        DataPack reply;
        EXPECT_EQ(cad.HandleCommand(Request(name, {{L"TmvFileName", ToValue(L"t")}}), reply), 0);
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(cad.Joined(), "");
    }

    // A subject application alone, beneath no check layer.
    class Subject : public RecordingBase<KPCSubjectCommandHandler>
    {
    public:
        std::wstring GetAppId() override { return L"Subject"; }
        int ImportPvxAsSubject(const std::wstring& p, const std::wstring& v, const DataPackMatrix4* c) override
        {
            return Rec("ImportPvxAsSubject", p, v, c);
        }
        int SetExportAndExitMode(const std::wstring& p) override { return Rec("SetExportAndExitMode", p); }
    } subject;
    // 5 comes back only from commands this chain handles. SaveTmvFile belongs to the check layer,
    // which sits above it, so the chain returns 0 for it.
    subject.result = 5;
    DataPack reply;
    EXPECT_EQ(subject.HandleCommand(Request(L"SetExportAndExitMode", {{L"ExportFileName", ToValue(L"e")}}), reply), 5);
    EXPECT_EQ(subject.HandleCommand(Request(L"ClearHighlight", {}), reply), 5);
    EXPECT_EQ(subject.HandleCommand(Request(L"Terminate", {}), reply), 5);
    EXPECT_EQ(subject.HandleCommand(Request(L"SaveTmvFile", {{L"TmvFileName", ToValue(L"t")}}), reply), 0);
    EXPECT_EQ(subject.Joined(), "SetExportAndExitMode(s'e');ClearHighlight();Terminate()");

    DataPack noName;
    RecordingChecker checker;
    RecordingCad cad;
    // A request without $Command throws code 2 and an integer $Command throws code 0, the same
    // codes as a missing key and a key of the wrong kind.
    EXPECT_EQ(ThrownCode([&] { checker.HandleCommand(noName, reply); }), 2);
    EXPECT_EQ(ThrownCode([&] { cad.HandleCommand(noName, reply); }), 2);
    DataPack intName;
    intName.Set(L"$Command", ToValue(3));
    EXPECT_EQ(ThrownCode([&] { checker.HandleCommand(intName, reply); }), 0);
    EXPECT_EQ(ThrownCode([&] { cad.HandleCommand(intName, reply); }), 0);
}

TEST(CheckCadVocabulary, ReplyKeysOnlyOnSuccess)
{
    struct Case
    {
        const wchar_t* name;
        bool toCad;
        std::string reply;   // when the operation returns 0 without touching its output
    } cases[] = {
        {L"GetCheckConfiguration", false, "Config=s''"},
        {L"GetCadDataVersionForCheckResult", false, "Version=s''"},
        {L"StoreFileInCadData", true, "Code=i:0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Narrow(c.name));
        // One request serves every case: getters that need no keys ignore the extra Key and
        // FileName.
        const DataPack q = Request(c.name, {{L"Key", ToValue(L"k")}, {L"FileName", ToValue(L"f")}});
        Link link;
        // With write off, an operation that succeeds leaves its output at the default, so the
        // reply carries an empty text or a zero code.
        link.checker.write = link.cad.write = false;
        KPCCommandHandler& handler = c.toCad ? static_cast<KPCCommandHandler&>(link.cad) : link.checker;
        DataPack reply;
        EXPECT_EQ(handler.HandleCommand(q, reply), 0);
        EXPECT_EQ(Describe(reply), c.reply);

        // A nonzero result suppresses the reply key entirely.
        link.SetResult(901);
        DataPack noReply;
        EXPECT_EQ(handler.HandleCommand(q, noReply), 901);
        EXPECT_TRUE(noReply.empty());
    }
}

TEST(CheckCadVocabulary, ReplyReading)
{
    Link link;
    Outs o;
    // An empty text is a text: the output becomes empty.
    link.processor.handler = &link.checker;
    // Every test sends through the same link; each editReply hook rewrites the reply before the
    // proxy reads it.
    link.checker.config = L"";
    EXPECT_EQ(link.check.GetCheckConfiguration(o.s), 0);
    EXPECT_EQ(o.s, L"");

    // Without the key: -9997 whatever the peer answered, the output kept.
    o.s = L"old";
    link.processor.editReply = [](DataPack& r) { r.erase(L"Config"); };
    EXPECT_EQ(link.check.GetCheckConfiguration(o.s), -9997);
    EXPECT_EQ(o.s, L"old");
    link.processor.editReply = [](DataPack& r) { r.erase(L"Version"); };
    EXPECT_EQ(link.check.GetCadDataVersionForCheckResult(o.s), -9997);
    EXPECT_EQ(o.s, L"old");

    // A reply key of another kind throws out of the sender and leaves the output alone.
    link.processor.editReply = [](DataPack& r) { r.Set(L"Config", ToValue(1)); };
    EXPECT_EQ(ThrownCode([&] { link.check.GetCheckConfiguration(o.s); }), 0);
    link.processor.editReply = [](DataPack& r) { r.Set(L"Version", ToValue(StringList{L"v"})); };
    EXPECT_EQ(ThrownCode([&] { link.check.GetCadDataVersionForCheckResult(o.s); }), 0);
    EXPECT_EQ(o.s, L"old");

    link.processor.handler = &link.cad;
    // Code sent as a 64-bit integer, not the expected kind, makes the sender throw code 0.
    link.processor.editReply = [](DataPack& r) { r.Set(L"Code", DataPackValue::FromInt64(7)); };
    EXPECT_EQ(ThrownCode([&] { link.cadProxy.StoreFileInCadData(L"k", L"f", o.code); }), 0);
    link.processor.editReply = [](DataPack& r) { r.erase(L"Code"); };
    EXPECT_EQ(link.cadProxy.StoreFileInCadData(L"k", L"f", o.code), -9997);
    EXPECT_EQ(o.code, -77);
    // A failing operation's code does not reach the caller.
    link.processor.editReply = nullptr;
    // With the handler failing, no Code key comes back, so the sender reports -9997, not 900.
    link.cad.result = 900;
    EXPECT_EQ(link.cadProxy.StoreFileInCadData(L"k", L"f", o.code), -9997);
    EXPECT_EQ(o.code, -77);
}

TEST(CheckCadVocabulary, ExecuteCheckAsync)
{
    Link link;
    link.processor.handler = &link.checker;
    link.checker.result = 5;
    // The post returns 0 at once. The request goes without the processor's lcfs flag and the call
    // stays pending until DeliverAll runs the handler. Completion then reports the handler's
    // result and carries no user data.
    EXPECT_EQ(link.check.ExecuteCheckAsync(), 0);
    EXPECT_FALSE(link.processor.lastLcfs);
    EXPECT_EQ(Describe(link.processor.lastCommand), "$Command=s'ExecuteCheck'");
    EXPECT_EQ(link.check.GetPendingCount(), 1u);
    EXPECT_TRUE(link.check.finished.empty());
    link.processor.DeliverAll();
    // The application's override ran once with the handler's result.
    EXPECT_EQ(link.checker.Joined(), "ExecuteCheck()");
    EXPECT_EQ(link.check.finished, (std::vector<int32_t>{5}));
    EXPECT_FALSE(link.check.sawUserData);
    EXPECT_EQ(link.check.GetPendingCount(), 0u);

    // Nothing posted: nothing pending and no completion.
    link.check.SetCommandProcessor(nullptr);
    EXPECT_EQ(link.check.ExecuteCheckAsync(), -1);
    link.check.SetCommandProcessor(&link.processor);
    link.processor.connected = false;
    EXPECT_EQ(link.check.ExecuteCheckAsync(), 0);
    link.processor.connected = true;
    link.processor.forcedResult = 1;
    EXPECT_EQ(link.check.ExecuteCheckAsync(), -9999);
    link.processor.forcedResult = 2;
    EXPECT_EQ(link.check.ExecuteCheckAsync(), -9998);
    link.processor.forcedResult = 0;
    EXPECT_EQ(link.check.GetPendingCount(), 0u);
    link.processor.DeliverAll();
    EXPECT_EQ(link.check.finished.size(), 1u);
}

TEST(CheckCadVocabulary, AnnotationsThatCannotTravelAreRefused)
{
    // A '~' or tab anywhere in a name or an item refuses the whole list with 900. This happens
    // before any processor is consulted, so the refusal holds without one too and nothing is sent.
    const std::list<Annotation> refused[] = {
        {{L"A~B", {}}},
        {{L"A\tB", {L"x"}}},
        {{L"A", {L"x", L"~"}}},
        {{L"A", {L"\t"}}},
        {{L"ok", {L"x"}}, {L"bad", {L"y~z"}}},
        // The valid flag does not exempt a record.
        {{L"~", {}, false}},
    };
    for (const auto& list : refused)
    {
        SCOPED_TRACE(Show(list));
        Link link;
        link.processor.handler = &link.cad;
        EXPECT_EQ(link.cadProxy.CreateAnnotations(list), 900);
        link.cadProxy.SetCommandProcessor(nullptr);
        EXPECT_EQ(link.cadProxy.CreateAnnotations(list), 900);
        EXPECT_EQ(link.processor.sent, 0);
        EXPECT_EQ(link.cad.Joined(), "");
    }
}

TEST(CheckCadVocabulary, ReceiverReadsAnnotListPieceByPiece)
{
    // The receiver splits AnnotList on tabs and parses each piece on its own. A piece without '~',
    // including an empty one, is dropped, while a piece with only '~' yields an empty name with no
    // items.
    struct Case
    {
        const wchar_t* text;
        std::string call;
    } cases[] = {
        {L"", "CreateAnnotations()"},
        {L"\t\t", "CreateAnnotations()"},
        {L"A~2~x~y", "CreateAnnotations('A'{'x','y'})"},
        // Malformed pieces are skipped, the others keep their order.
        {L"junk\tA~0\t\tB~1~x\t", "CreateAnnotations('A'{},'B'{'x'})"},
        // Counts the fields do not bear out: never read past them, never fail.
        {L"A~-1~x\tB~3~x\tC~99999999999~x~y\t", "CreateAnnotations('A'{},'B'{'x'},'C'{'x','y'})"},
        {L"~1~\t~\t", "CreateAnnotations(''{''},''{})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(Narrow(c.text));
        RecordingCad cad;
        DataPack reply;
        EXPECT_EQ(cad.HandleCommand(Request(L"CreateAnnotations", {{L"AnnotList", ToValue(c.text)}}), reply), 0);
        EXPECT_EQ(cad.Joined(), c.call);
        EXPECT_TRUE(reply.empty());
    }
}

} // namespace
