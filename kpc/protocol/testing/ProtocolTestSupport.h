/*
 * Helpers for protocol tests that need no second process. LoopbackProcessor serializes every
 * command and reply and passes it directly to a handler in the same process; asynchronous commands
 * are queued until DeliverAll. The recording viewer and console log each operation call through
 * CallLog::Rec as text like "Name(arg,...)", built from the Describe forms of the arguments, and
 * they fill their outputs from ViewerOutputs or fixed values. Describe and Sorted turn packs into
 * strings that can be compared. Request, Mat, V and ThrownCode build inputs and capture failures.
 */
#pragma once
// Test doubles for the vocabularies: a processor that carries every pack
// through its real byte form to a handler in the same process, recorders that
// log each operation call with its arguments, and a readable form of packs.
#include "DataPack.h"
#include "IKPCCommandProcessor.h"
#include "KPCCommandHandler.h"
#include "KPCException.h"
#include "KPCValueCodec.h"
#include "KPCZelkConsoleCommandHandler.h"
#include "KPCZelkViewerCommandHandler.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace ptest {

using namespace kpcwire;

// %g gives at most six significant digits and drops trailing zeros: 2.5 gives "2.5", 100 gives
// "100", and 1e7 gives "1e+07".
inline std::string Num(double d)
{
    char b[40];
    std::snprintf(b, sizeof b, "%g", d);
    return b;
}

inline std::string Narrow(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s)
    {
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
        {
            char b[16];
            std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(c));
            out += b;
        }
    }
    return out;
}

// Kind and payload of a value: "b:1", "i:5", "l:5", "d:2.5", "v(1,2,3)",
// "m(16 numbers)", "s'text'", "blob'bytes'" (zero bytes as \0), "[...]", "e".
inline std::string Describe(const DataPackValue& v)
{
    // Only the member that matches the tag is read. Tags outside the list print as "tag" and the
    // number, so unknown kinds still show up in a failure message.
    switch (v.tag)
    {
    case DPK_EMPTY: return "e";
    case DPK_BOOL: return std::string("b:") + (v.boolVal ? "1" : "0");
    case DPK_INT32: return "i:" + std::to_string(v.int32Val);
    case DPK_INT64: return "l:" + std::to_string(v.int64Val);
    case DPK_FLOAT: return "f:" + Num(v.floatVal);
    case DPK_DOUBLE: return "d:" + Num(v.doubleVal);
    case DPK_VECTOR3: return "v(" + Num(v.vec3.x) + "," + Num(v.vec3.y) + "," + Num(v.vec3.z) + ")";
    // Prints the sixteen elements without the valid flag, so two matrices that differ only in
    // validity describe alike.
    case DPK_MATRIX4:
    {
        std::string s = "m(";
        for (int i = 0; i < 16; ++i)
            s += (i ? "," : "") + Num(v.matrix[i]);
        return s + ")";
    }
    case DPK_STRING: return "s'" + Narrow(v.str) + "'";
    case DPK_BLOB:
    {
        std::string s = "blob'";
        for (int32_t i = 0; i < v.blob.count; ++i)
            s += v.blob.data[i] ? std::string(1, static_cast<char>(v.blob.data[i])) : std::string("\\0");
        return s + "'";
    }
    case DPK_ARRAY:
    {
        std::string s = "[";
        // Arrays recurse through Describe, so nested arrays print as nested brackets.
        for (int32_t i = 0; i < v.array.count; ++i)
            s += (i ? "," : "") + Describe(v.array.data[i]);
        return s + "]";
    }
    default: return "tag" + std::to_string(v.tag);
    }
}

// "Key=value" entries separated by spaces, in map order.
inline std::string Describe(const DataPack& p)
{
    std::string s;
    // Entries come out in the pack's own iteration order.
    for (const auto& kv : p)
        s += (s.empty() ? "" : " ") + Narrow(kv.first) + "=" + Describe(kv.second);
    return s;
}

// Space-separated entries sorted, so expectations can list keys in any order.
inline std::string Sorted(const std::string& entries)
{
    std::istringstream in(entries);
    std::vector<std::string> parts;
    // Splits on whitespace, so a string value that contains a space is sorted as two separate
    // words.
    for (std::string w; in >> w;)
        parts.push_back(w);
    std::sort(parts.begin(), parts.end());
    std::string s;
    for (const auto& w : parts)
        s += (s.empty() ? "" : " ") + w;
    return s;
}

inline DataPackVector3 V(double x, double y, double z, bool valid = true) { return DataPackVector3{x, y, z, valid}; }

// A matrix holding base, base + 1, ... base + 15, flagged invalid: the flag must not matter on the wire.
inline DataPackMatrix4 Mat(double base)
{
    // For example, Mat(100) holds 100 through 115.
    DataPackMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = base + i;
    m.valid = false;
    return m;
}

inline std::string MatS(double base)
{
    // Gives the expected Describe text of Mat(base), for use in expectations.
    DataPackMatrix4 m = Mat(base);
    return Describe(ToValue(m));
}

// Serializes the pack and deserializes it into a fresh one, so only what survives the byte form
// remains.
inline DataPack RoundTrip(const DataPack& p)
{
    DataPack out;
    out.Deserialize(p.Serialize());
    return out;
}

// Runs every request in-process: request and reply cross the real byte form.
class LoopbackProcessor : public IKPCCommandProcessor
{
public:
    // One asynchronous command waiting for DeliverAll, with the callback and user data it was sent
    // with.
    struct Queued
    {
        DataPack request;   // as sent, with "$CallbackFuncPtr" and "$UserDataPtr"
        KPCAsyncCallback callback;
        void* userData;
    };

    // Must be set before any send; both send methods and DeliverAll call it directly.
    KPCCommandHandler* handler = nullptr;
    // When false, both sends return 1 and count nothing.
    bool connected = true;
    int32_t forcedResult = 0;                 // 1 or 2: refuse without sending
    std::function<void(DataPack&)> editReply;  // changes the reply before it travels back
    // Counts only sends that got past the connected and forcedResult checks.
    int sent = 0;
    DataPack lastCommand;                      // the last command as the peer read it
    std::vector<uint8_t> lastBytes;            // the last synchronous command's byte form
    bool lastLcfs = false;
    int lastHandlerException = -1;             // code the peer's handler threw, -1 for none
    std::vector<Queued> queue;

    // The connection calls succeed, or fail by connected alone, without doing any work.
    bool Initialize(const wchar_t*, const wchar_t*) override { return true; }
    void SetCommandHandler(KPCCommandHandler* h) override { handler = h; }
    bool Connect(uint32_t, const wchar_t*) override { return connected; }
    bool ConnectWithWnd(HWND) override { return connected; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return connected; }
    int32_t GetConnectResult() override { return 0; }
    int32_t GetMethodVersion() override { return 100; }

    // The handler reads the deserialized bytes, not the caller's pack. The reply gets
    // "$HandlerReturnCode" and then editReply, both before its own round trip, so edits also cross
    // the byte form. For example, when the handler returns 3, the method returns 0, handlerResult
    // is 3, and the reply holds "$HandlerReturnCode" = i:3.
    int32_t SendCommandSync(const DataPack& command, DataPack& reply, int32_t& handlerResult) override
    {
        if (!connected)
            return 1;
        if (forcedResult)
            return forcedResult;
        ++sent;
        lastBytes = command.Serialize();
        lastCommand.Deserialize(lastBytes);
        DataPack r;
        int32_t rc = 0;
        try
        {
            rc = handler->HandleCommand(lastCommand, r);
        }
        catch (const kpc::KPCException& e)
        {
            // Like a peer whose handler threw: no reply comes back.
            lastHandlerException = e.code;
            return 1;
        }
        r.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(rc));
        if (editReply)
            editReply(r);
        reply = RoundTrip(r);
        handlerResult = rc;
        return 0;
    }

    // Nothing runs here. lastCommand holds the command without the pointer keys, while the queued
    // copy carries the callback and user data as 64-bit integers, as they would travel.
    int32_t SendCommandAsync(const DataPack& command, KPCAsyncCallback callback, void* userData, bool lcfs) override
    {
        if (!connected)
            return 1;
        if (forcedResult)
            return forcedResult;
        ++sent;
        lastCommand = RoundTrip(command);
        lastLcfs = lcfs;
        DataPack copy = command;
        copy.Set(L"$CallbackFuncPtr", DataPackValue::FromInt64(reinterpret_cast<int64_t>(callback)));
        copy.Set(L"$UserDataPtr", DataPackValue::FromInt64(reinterpret_cast<int64_t>(userData)));
        queue.push_back({RoundTrip(copy), callback, userData});
        return 0;
    }

    // Runs the queued asynchronous commands and hands each result to its completion once.
    void DeliverAll()
    {
        std::vector<Queued> items;
        // Swapping first means commands queued by handlers during this delivery wait for the next
        // DeliverAll instead of joining this loop.
        items.swap(queue);
        for (Queued& q : items)
        {
            DataPack r;
            // Unlike SendCommandSync, a KPCException thrown by the handler here is not caught and
            // leaves DeliverAll.
            int32_t rc = handler->HandleCommand(q.request, r);
            r.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(rc));
            // The reply carries the pointer keys back from the request, so a completion sees them
            // as a peer's reply would have them.
            r.Set(L"$CallbackFuncPtr", q.request.Get(L"$CallbackFuncPtr"));
            r.Set(L"$UserDataPtr", q.request.Get(L"$UserDataPtr"));
            if (q.callback)
                q.callback(RoundTrip(r), q.userData);
        }
    }
};

// Logs an operation call: "Name(arg,arg,...)"; outputs show as "out".
struct Out
{
};

// Out marks an output parameter as "out", so the log does not depend on what the operation wrote.
inline std::string Arg(Out) { return "out"; }
// A matrix pointer prints as its matrix, or "null" when no matrix was passed.
inline std::string Arg(const DataPackMatrix4* m) { return m ? Describe(ToValue(*m)) : "null"; }
// Narrow strings are shown as blobs, so their bytes print raw.
inline std::string Arg(const std::string& s) { return Describe(DataPackValue::FromBlob(s.data(), static_cast<int32_t>(s.size()))); }
// The deleted pointer template stops any other pointer from falling through to the generic const
// T& form and being converted with ToValue.
template <class T> std::string Arg(T*) = delete;
template <class T> std::string Arg(const T& v) { return Describe(ToValue(v)); }

class CallLog
{
public:
    std::vector<std::string> calls;
    int result = 0;

    // Each operation returns result, so a test sets one code for every recorded call. For example,
    // Rec("IsModelLoaded", Out()) logs "IsModelLoaded(out)".
    template <class... A> int Rec(const char* name, const A&... args)
    {
        std::vector<std::string> parts{Arg(args)...};
        std::string s = std::string(name) + "(";
        for (size_t i = 0; i < parts.size(); ++i)
            s += (i ? "," : "") + parts[i];
        calls.push_back(s + ")");
        return result;
    }

    std::string Joined() const
    {
        std::string s;
        // Calls are joined with ";", in the order they were made.
        for (const auto& c : calls)
            s += (s.empty() ? "" : ";") + c;
        return s;
    }
};

// A recording handler as a peer program runs it: "Terminate" ends the peer.
template <class Recorder> class EndsOnTerminate : public Recorder
{
public:
    bool done = false;
    int Terminate() override
    {
        // Sets the flag before the recorder logs "Terminate", so a peer's loop can see that it
        // should end.
        done = true;
        return Recorder::Terminate();
    }
};

// The call log a recording viewer in a peer process reports as its property "calls".
template <class ViewerProxy> std::string PeerCalls(ViewerProxy& viewer)
{
    std::wstring value;
    // Any non-zero code from GetProperty yields "(no call log)" instead of an empty value.
    return viewer.GetProperty(L"calls", value) == 0 ? Narrow(value) : "(no call log)";
}

// What the recording viewer hands back through its outputs.
struct ViewerOutputs
{
    // When false, the viewer leaves every output parameter untouched, so a test can check what the
    // caller does with outputs nobody wrote.
    bool write = true;   // false: operations leave their outputs alone
    // Each matrix uses its own base, 100, 200 or 300, so the outputs can be told apart in a
    // description.
    DataPackMatrix4 camera = Mat(100);
    bool loaded = true;
    bool active = true;
    DataPackVector3 position = V(1, 2, 3), normal = V(4, 5, 6), axis = V(7, 8, 9);
    std::wstring componentName = L"Comp", dataVersion = L"1.0", value = L"stored", viewerType = L"Pro";
    bool stop = true;
    DataPackMatrix4 modelView = Mat(200), projection = Mat(300);
    int32_t shading = 5;
};

// A viewer application that records every call; AppendHighlightPolylines is
// left to the dispatcher's own implementation.
class RecordingViewer : public KPCZelkViewerCommandHandler, public CallLog
{
public:
    // Changed by a test before a call to set what the output parameters receive.
    ViewerOutputs out;
    std::wstring appId = L"ZelkViewer";

    std::wstring GetAppId() override { return appId; }
    int ClearDocument() override { return Rec("ClearDocument"); }
    int SetWindowVisibility(bool v) override { return Rec("SetWindowVisibility", v); }
    int Terminate() override { return Rec("Terminate"); }
    int SetNotificationMessage(const std::wstring& m) override { return Rec("SetNotificationMessage", m); }
    int Highlight(const std::list<std::wstring>& ids) override { return Rec("Highlight", ids); }
    int ClearHighlight() override { return Rec("ClearHighlight"); }
    int SetCamera(const DataPackMatrix4& c) override { return Rec("SetCamera", c); }

    int StartAppendHighlight() override { return Rec("StartAppendHighlight"); }
    int EndAppendHighlight() override { return Rec("EndAppendHighlight"); }
    int AppendHighlightElements(const Color& c, const StringList& ids, bool contour, bool zoomable,
                                const DataPackMatrix4* m) override
    {
        return Rec("AppendHighlightElements", c, ids, contour, zoomable, m);
    }
    int AppendHighlightRefElements(const StringList& ids, bool zoomable) override
    {
        return Rec("AppendHighlightRefElements", ids, zoomable);
    }
    int RemoveHighlightElements(const StringList& ids, const DataPackMatrix4* m) override
    {
        return Rec("RemoveHighlightElements", ids, m);
    }
    int AppendHighlightArrow(const Color& c, const DataPackVector3& s, const DataPackVector3& e, bool dh, bool rh,
                             double hl, bool z) override
    {
        return Rec("AppendHighlightArrow", c, s, e, dh, rh, hl, z);
    }
    int AppendHighlightCircle(const Color& c, const DataPackVector3& ctr, const DataPackVector3& n, double r,
                              bool z) override
    {
        return Rec("AppendHighlightCircle", c, ctr, n, r, z);
    }
    int AppendHighlightText(const Color& c, const DataPackVector3& p, const std::wstring& t, double w, double h,
                            bool z) override
    {
        return Rec("AppendHighlightText", c, p, t, w, h, z);
    }
    int AppendHighlightPoints(const ColorList& c, const PointList& p, const StringList& t, bool z) override
    {
        return Rec("AppendHighlightPoints", c, p, t, z);
    }
    int AppendHighlightPolyline(const Color& c, const PointList& p, int32_t w, bool z, bool is) override
    {
        return Rec("AppendHighlightPolyline", c, p, w, z, is);
    }
    int AppendHighlightPolygon(const ColorList& c, const PointList& p, const PointList& n,
                               const std::vector<int32_t>& idx, const StringList& t, bool z,
                               const DataPackMatrix4* m) override
    {
        return Rec("AppendHighlightPolygon", c, p, n, idx, t, z, m);
    }
    int ClearHighlightNonElements() override { return Rec("ClearHighlightNonElements"); }
    int DisplayOnlyAroundHighlighted() override { return Rec("DisplayOnlyAroundHighlighted"); }
    int ZoomToHighlighted(double m) override { return Rec("ZoomToHighlighted", m); }
    int ZoomToModel(double m) override { return Rec("ZoomToModel", m); }
    int SetViewDirection(const DataPackVector3& p, const DataPackVector3& d, const DataPackVector3& u) override
    {
        return Rec("SetViewDirection", p, d, u);
    }
    int SetVisibleElements(const StringList& ids, bool v) override { return Rec("SetVisibleElements", ids, v); }
    int CaptureView(const std::wstring& path, DataPackMatrix4* camera, int32_t w, int32_t h) override
    {
        // Outputs are written before the call is logged, and the log shows them only as "out".
        if (out.write)
            *camera = out.camera;
        return Rec("CaptureView", path, Out(), w, h);
    }
    int IsModelLoaded(bool* loaded) override
    {
        if (out.write)
            *loaded = out.loaded;
        return Rec("IsModelLoaded", Out());
    }
    int LoadModel(const std::wstring& path, const DataPackMatrix4* camera, bool force) override
    {
        return Rec("LoadModel", path, camera, force);
    }
    int AppendModel(const std::wstring& path) override { return Rec("AppendModel", path); }
    int StartPairView(const std::wstring& app, const std::wstring& path) override
    {
        return Rec("StartPairView", app, path);
    }
    int EndPairView() override { return Rec("EndPairView"); }
    int SetPairViewState(int32_t a, int32_t b, int32_t c, int32_t d) override
    {
        return Rec("SetPairViewState", a, b, c, d);
    }
    int StartSection(const DataPackVector3& p, const DataPackVector3& n, const DataPackVector3& a) override
    {
        return Rec("StartSection", p, n, a);
    }
    int SetSectionState(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, const Color& cap, const Color& line,
                        int32_t w) override
    {
        return Rec("SetSectionState", a, b, c, d, e, cap, line, w);
    }
    int EndSection() override { return Rec("EndSection"); }
    int GetSection(bool* active, DataPackVector3* p, DataPackVector3* n, DataPackVector3* a) override
    {
        // The four outputs are written together or not at all.
        if (out.write)
        {
            *active = out.active;
            *p = out.position;
            *n = out.normal;
            *a = out.axis;
        }
        return Rec("GetSection", Out(), Out(), Out(), Out());
    }
    int ExportPvxData(const std::wstring& path) override { return Rec("ExportPvxData", path); }
    int GetCurrentDataInfo(std::wstring& name, std::wstring& version) override
    {
        if (out.write)
        {
            name = out.componentName;
            version = out.dataVersion;
        }
        return Rec("GetCurrentDataInfo", Out(), Out());
    }
    int WriteToPrivateStorage(const std::wstring& k, const std::wstring& f) override
    {
        return Rec("WriteToPrivateStorage", k, f);
    }
    int ReadFromPrivateStorage(const std::wstring& k, const std::wstring& f) override
    {
        return Rec("ReadFromPrivateStorage", k, f);
    }
    int WriteValueToPrivateStorage(const std::wstring& k, const std::wstring& v) override
    {
        return Rec("WriteValueToPrivateStorage", k, v);
    }
    int ReadValueFromPrivateStorage(const std::wstring& k, std::wstring& v) override
    {
        if (out.write)
            v = out.value;
        return Rec("ReadValueFromPrivateStorage", k, Out());
    }
    int SetProperty(const std::wstring& k, const std::wstring& v) override { return Rec("SetProperty", k, v); }
    int GetProperty(const std::wstring& k, std::wstring& v) override
    {
        // Any key gets the same out.value here.
        if (out.write)
            v = out.value;
        return Rec("GetProperty", k, Out());
    }
    int NotifyBeforeChecking(bool* stop) override
    {
        if (out.write)
            *stop = out.stop;
        return Rec("NotifyBeforeChecking", Out());
    }
    int NotifyAfterChecking() override { return Rec("NotifyAfterChecking"); }
    int NotifyConsoleReady() override { return Rec("NotifyConsoleReady"); }
    int NotifyTermination() override { return Rec("NotifyTermination"); }
    int NotifyModelLoaded(const std::wstring& name, const std::wstring& number) override
    {
        return Rec("NotifyModelLoaded", name, number);
    }
    int GetViewerType(std::wstring& t) override
    {
        if (out.write)
            t = out.viewerType;
        return Rec("GetViewerType", Out());
    }
    int GetModelviewProjectionMatrix(DataPackMatrix4& mv, DataPackMatrix4& pr) override
    {
        if (out.write)
        {
            mv = out.modelView;
            pr = out.projection;
        }
        return Rec("GetModelviewProjectionMatrix", Out(), Out());
    }
    int SetModelviewProjectionMatrix(const DataPackMatrix4& mv, const DataPackMatrix4& pr) override
    {
        return Rec("SetModelviewProjectionMatrix", mv, pr);
    }
    int GetShadingState(int32_t& s) override
    {
        if (out.write)
            s = out.shading;
        return Rec("GetShadingState", Out());
    }
    int SetShadingState(int32_t s) override { return Rec("SetShadingState", s); }
    int PlayScript(const std::string& script) override { return Rec("PlayScript", script); }
};

// A console application that records every call.
class RecordingConsole : public KPCZelkConsoleCommandHandler, public CallLog
{
public:
    // Plays the role of ViewerOutputs::write; the console's output values are fixed.
    bool write = true;
    std::wstring appId = L"ZelkConsole";

    std::wstring GetAppId() override { return appId; }
    int ClearDocument() override { return Rec("ClearDocument"); }
    int SetWindowVisibility(bool v) override { return Rec("SetWindowVisibility", v); }
    int Terminate() override { return Rec("Terminate"); }
    int SetNotificationMessage(const std::wstring& m) override { return Rec("SetNotificationMessage", m); }
    int IsModelLoaded(bool* loaded) override
    {
        if (write)
            *loaded = true;
        return Rec("IsModelLoaded", Out());
    }
    int LoadModel(const std::wstring& path, const DataPackMatrix4* camera, bool force) override
    {
        return Rec("LoadModel", path, camera, force);
    }
    int SelectRelated(const std::vector<std::wstring>& ids) override { return Rec("SelectRelated", ids); }
    int SyncCamera(const DataPackMatrix4& c) override { return Rec("SyncCamera", c); }
    int NotifyReady(int32_t hwnd) override { return Rec("NotifyReady", hwnd); }
    int NotifyTermination() override { return Rec("NotifyTermination"); }
    int NotifyWarning(const std::wstring& m) override { return Rec("NotifyWarning", m); }
    int ExportCheckResults(const std::wstring& path, std::wstring& version, std::wstring& stamp) override
    {
        // Fixed values for the version and stamp outputs, written only while write is true.
        if (write)
        {
            version = L"v2";
            stamp = L"2026-01-01";
        }
        return Rec("ExportCheckResults", path, Out(), Out());
    }
};

// Code of the kpc::KPCException that f throws, or -1 when it throws none.
inline int ThrownCode(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const kpc::KPCException& e)
    {
        // Only kpc::KPCException is caught; any other exception leaves ThrownCode.
        return e.code;
    }
    return -1;
}

// A request as a peer would send it: "$Command" and the given keys.
inline DataPack Request(const wchar_t* name, std::initializer_list<std::pair<const wchar_t*, DataPackValue>> keys)
{
    DataPack q;
    // "$Command" is set first, and the given keys are added after it.
    q.Set(L"$Command", ToValue(name));
    for (const auto& kv : keys)
        q.Set(kv.first, kv.second);
    return q;
}

} // namespace ptest
