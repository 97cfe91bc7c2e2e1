/*
 * Test doubles for the check and CAD vocabularies. RecordingBase mixes CallLog into a given
 * handler type, so each common and viewer operation is recorded through Rec and answers with
 * whatever Rec returns. RecordingChecker and RecordingCad add the operations of their own
 * applications. Their getters with output parameters call Rec before assigning the configured
 * field, unless write is false, so the log shows the value the caller passed in. CreateAnnotations
 * skips Rec and appends its own entry built by Show. TestCheckProxy collects the handler code of
 * each asynchronous check completion, and TestCadProxy only names its application.
 */
#pragma once
// Recording applications and proxies for the check, subject and CAD vocabularies.
#include "KPCCadCommandHandler.h"
#include "KPCCadCommandProxy.h"
#include "KPCCheckCommandHandler.h"
#include "KPCCheckCommandProxy.h"
#include "ProtocolTestSupport.h"

#include <list>
#include <string>

namespace ptest {

// "'A'{'x','y'},'B'{}": the records in order, invalid ones marked with "!".
inline std::string Show(const std::list<Annotation>& annotations)
{
    // For example, a valid 'A' with items x and y followed by an invalid 'B' with none gives
    // 'A'{'x','y'},!'B'{}.
    std::string s;
    for (const Annotation& a : annotations)
    {
        // Every record appends at least a quoted name and a brace, so s is empty only before the
        // first record and no comma leads the string.
        s += std::string(s.empty() ? "" : ",") + (a.valid ? "" : "!") + "'" + Narrow(a.name) + "'{";
        for (size_t i = 0; i < a.items.size(); ++i)
            s += (i ? ",'" : "'") + Narrow(a.items[i]) + "'";
        s += "}";
    }
    return s;
}

// The common and graphics-viewer operations, logged for every application.
template <class Handler> class RecordingBase : public Handler, public CallLog
{
public:
    int ClearDocument() override { return Rec("ClearDocument"); }
    int SetWindowVisibility(bool v) override { return Rec("SetWindowVisibility", v); }
    int Terminate() override { return Rec("Terminate"); }
    int SetNotificationMessage(const std::wstring& m) override { return Rec("SetNotificationMessage", m); }
    int Highlight(const std::list<std::wstring>& ids) override { return Rec("Highlight", ids); }
    int ClearHighlight() override { return Rec("ClearHighlight"); }
    int SetCamera(const DataPackMatrix4& c) override { return Rec("SetCamera", c); }
};

// A checking application; its getters log the output's value on entry.
class RecordingChecker : public RecordingBase<KPCCheckCommandHandler>
{
public:
    bool write = true;   // false: getters leave their outputs alone
    std::wstring config = L"cfg", version = L"v7";
    std::wstring appId = L"Checker";

    // appId is a field rather than a constant, so a peer can give the checker an id of its own.
    std::wstring GetAppId() override { return appId; }
    int ImportPvxAsSubject(const std::wstring& path, const std::wstring& version,
                           const DataPackMatrix4* camera) override
    {
        return Rec("ImportPvxAsSubject", path, version, camera);
    }
    int SetExportAndExitMode(const std::wstring& path) override { return Rec("SetExportAndExitMode", path); }
    int SaveTmvFile(const std::wstring& path) override { return Rec("SaveTmvFile", path); }
    int OpenTmvFile(const std::wstring& path, const DataPackMatrix4* camera) override
    {
        return Rec("OpenTmvFile", path, camera);
    }
    int GetCheckConfiguration(std::wstring& c) override
    {
        // Rec runs before the assignment, so the log holds the incoming value and not the
        // configured one.
        int rc = Rec("GetCheckConfiguration", c);
        if (write)
            c = config;
        return rc;
    }
    int SetCheckConfiguration(const std::wstring& c) override { return Rec("SetCheckConfiguration", c); }
    int MergeCheckConfiguration(const std::wstring& c) override { return Rec("MergeCheckConfiguration", c); }
    int GetCadDataVersionForCheckResult(std::wstring& v) override
    {
        int rc = Rec("GetCadDataVersionForCheckResult", v);
        if (write)
            v = version;
        return rc;
    }
    int ExecuteCheck() override { return Rec("ExecuteCheck"); }
};

// A CAD application; StoreFileInCadData logs the code's value on entry.
class RecordingCad : public RecordingBase<KPCCadCommandHandler>
{
public:
    bool write = true;   // false: StoreFileInCadData leaves its code alone
    int32_t code = 7;

    std::wstring GetAppId() override { return L"Cad"; }
    int ImportPvxAsRefGeometry(const std::wstring& path) override { return Rec("ImportPvxAsRefGeometry", path); }
    int StoreFileInCadData(const std::wstring& key, const std::wstring& file, int32_t& c) override
    {
        int rc = Rec("StoreFileInCadData", key, file, c);
        if (write)
            c = code;
        return rc;
    }
    int CreateAnnotations(const std::list<Annotation>& annotations) override
    {
        // Rec is bypassed here; the entry text comes from Show, and the return value is the log's
        // shared result.
        calls.push_back("CreateAnnotations(" + Show(annotations) + ")");
        return result;
    }
};

class TestCheckProxy : public KPCCheckCommandProxy
{
public:
    // One entry per completion, in arrival order.
    std::vector<int32_t> finished;   // "$HandlerReturnCode" of each completion
    bool sawUserData = false;
    std::wstring appId = L"Checker";

    std::wstring GetAppId() override { return appId; }
    void OnExecuteCheckAsyncFinished(const DataPack& reply, void* userData) override
    {
        // Sticky: once any completion has carried non-null user data, this stays true.
        sawUserData = sawUserData || userData != nullptr;
        finished.push_back(reply.Get(L"$HandlerReturnCode").GetInt32());
    }
};

class TestCadProxy : public KPCCadCommandProxy
{
public:
    std::wstring GetAppId() override { return L"Cad"; }
};

} // namespace ptest
