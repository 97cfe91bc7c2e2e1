/*
 * Gives the script player's tests a viewer that records each call, then picks its result: a
 * `throwOn` match throws first, otherwise the first matching rule's value is returned, otherwise
 * 0. It also gives a per-process temporary folder that is emptied when the process ends, file
 * write and read helpers built on that folder, path escaping for script text, and a scoped
 * environment variable. Tests set `rules`, `throwOn` and `throwOnEnd` before running a script,
 * then read the recorded calls.
 */
#pragma once
// Shared by the script player's tests: a viewer that records every call and
// answers by rules, with the real script player behind "PlayScript", and small
// file and environment helpers.
#include "PlayScriptRunner.h"
#include "ProtocolTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pstest {

// Thrown by ScriptViewer for a call that matches `throwOn`.
struct ViewerFailure : std::runtime_error
{
    ViewerFailure() : std::runtime_error("viewer operation failed") {}
};

// Each override first records its call through RecordingViewer, so `calls.back()` is that call,
// and then asks Answer for the result.
class ScriptViewer : public ptest::RecordingViewer
{
public:
    // The first rule whose text occurs in the recorded call gives its result; else 0.
    std::vector<std::pair<std::string, int>> rules;
    std::string throwOn;        // a call containing this text throws
    std::string throwOnEnd;     // EndAppendHighlight throws this text as its own failure

    ScriptViewer() { out.write = false; }

    // Goes straight to the handler's own PlayScript without recording. Its result is the player's
    // own, so `rules` and `throwOn` never apply to it.
    int PlayScript(const std::string& script) override { return KPCZelkViewerCommandHandler::PlayScript(script); }

// Recording must come first because Answer reads the last recorded call. The do/while(0) wrapper
// keeps the macro a single statement.
#define PS_ANSWER(call) \
    do { call; return Answer(); } while (0)
    int StartAppendHighlight() override { PS_ANSWER(RecordingViewer::StartAppendHighlight()); }
    // The call is recorded before the throw, so it appears in the log. `throwOnEnd` is checked
    // before `throwOn` and the rules, and it throws a plain runtime_error rather than a
    // ViewerFailure, so a test can tell the two failures apart.
    int EndAppendHighlight() override
    {
        RecordingViewer::EndAppendHighlight();
        if (!throwOnEnd.empty())
            throw std::runtime_error(throwOnEnd);
        return Answer();
    }
    int AppendHighlightElements(const Color& c, const StringList& ids, bool ct, bool z, const DataPackMatrix4* m) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightElements(c, ids, ct, z, m));
    }
    int AppendHighlightRefElements(const StringList& ids, bool z) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightRefElements(ids, z));
    }
    int RemoveHighlightElements(const StringList& ids, const DataPackMatrix4* m) override
    {
        PS_ANSWER(RecordingViewer::RemoveHighlightElements(ids, m));
    }
    int AppendHighlightArrow(const Color& c, const DataPackVector3& s, const DataPackVector3& e, bool dh, bool rh,
                             double hl, bool z) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightArrow(c, s, e, dh, rh, hl, z));
    }
    int AppendHighlightCircle(const Color& c, const DataPackVector3& ctr, const DataPackVector3& n, double r,
                              bool z) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightCircle(c, ctr, n, r, z));
    }
    int AppendHighlightText(const Color& c, const DataPackVector3& p, const std::wstring& t, double w, double h,
                            bool z) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightText(c, p, t, w, h, z));
    }
    int AppendHighlightPoints(const ColorList& c, const PointList& p, const StringList& t, bool z) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightPoints(c, p, t, z));
    }
    // Recorded whole here; the dispatcher's own one-polyline-at-a-time form is tested apart.
    int AppendHighlightPolylines(const ColorList& c, const std::vector<PointList>& p, int32_t w, bool z,
                                 bool is) override
    {
        PS_ANSWER(Rec("AppendHighlightPolylines", c, p, w, z, is));
    }
    int AppendHighlightPolygon(const ColorList& c, const PointList& p, const PointList& n,
                               const std::vector<int32_t>& idx, const StringList& t, bool z,
                               const DataPackMatrix4* m) override
    {
        PS_ANSWER(RecordingViewer::AppendHighlightPolygon(c, p, n, idx, t, z, m));
    }
    int ClearHighlightNonElements() override { PS_ANSWER(RecordingViewer::ClearHighlightNonElements()); }
    int ClearHighlight() override { PS_ANSWER(RecordingViewer::ClearHighlight()); }
    int DisplayOnlyAroundHighlighted() override { PS_ANSWER(RecordingViewer::DisplayOnlyAroundHighlighted()); }
    int ZoomToHighlighted(double m) override { PS_ANSWER(RecordingViewer::ZoomToHighlighted(m)); }
    int ZoomToModel(double m) override { PS_ANSWER(RecordingViewer::ZoomToModel(m)); }
    int SetViewDirection(const DataPackVector3& p, const DataPackVector3& d, const DataPackVector3& u) override
    {
        PS_ANSWER(RecordingViewer::SetViewDirection(p, d, u));
    }
    int SetVisibleElements(const StringList& ids, bool v) override { PS_ANSWER(RecordingViewer::SetVisibleElements(ids, v)); }
    // The camera pointer shows as "null" when the script passes none.
    int CaptureView(const std::wstring& path, DataPackMatrix4* camera, int32_t w, int32_t h) override
    {
        PS_ANSWER(Rec("CaptureView", path, static_cast<const DataPackMatrix4*>(camera), w, h));
    }
    int LoadModel(const std::wstring& path, const DataPackMatrix4* camera, bool force) override
    {
        PS_ANSWER(RecordingViewer::LoadModel(path, camera, force));
    }
    int AppendModel(const std::wstring& path) override { PS_ANSWER(RecordingViewer::AppendModel(path)); }
    int StartPairView(const std::wstring& app, const std::wstring& path) override
    {
        PS_ANSWER(RecordingViewer::StartPairView(app, path));
    }
    int EndPairView() override { PS_ANSWER(RecordingViewer::EndPairView()); }
    int SetPairViewState(int32_t a, int32_t b, int32_t c, int32_t d) override
    {
        PS_ANSWER(RecordingViewer::SetPairViewState(a, b, c, d));
    }
    int StartSection(const DataPackVector3& p, const DataPackVector3& n, const DataPackVector3& a) override
    {
        PS_ANSWER(RecordingViewer::StartSection(p, n, a));
    }
    int SetSectionState(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, const Color& cap, const Color& line,
                        int32_t w) override
    {
        PS_ANSWER(RecordingViewer::SetSectionState(a, b, c, d, e, cap, line, w));
    }
    int EndSection() override { PS_ANSWER(RecordingViewer::EndSection()); }
    int SetModelviewProjectionMatrix(const DataPackMatrix4& mv, const DataPackMatrix4& pr) override
    {
        PS_ANSWER(RecordingViewer::SetModelviewProjectionMatrix(mv, pr));
    }
    int SetShadingState(int32_t s) override { PS_ANSWER(RecordingViewer::SetShadingState(s)); }
#undef PS_ANSWER

private:
    // Requires at least one recorded call. The order of `rules` matters because the first
    // substring match wins. For example, with rules {{"Zoom",3},{"ZoomToModel",4}}, a ZoomToModel
    // call returns 3. `throwOn` is checked before any rule, so a call that matches both throws.
    int Answer()
    {
        const std::string& call = calls.back();
        if (!throwOn.empty() && call.find(throwOn) != std::string::npos)
            throw ViewerFailure();
        for (const auto& rule : rules)
            if (call.find(rule.first) != std::string::npos)
                return rule.second;
        return 0;
    }
};

// A folder of this process's own under the temporary folder, removed with
// everything in it when the process ends.
inline std::string TempDir()
{
    // As a function-local static, the folder is created on the first TempDir call and destroyed at
    // process exit. The process id in the name keeps test processes that run at the same time out
    // of each other's files.
    struct Folder
    {
        std::string path;
        Folder()
        {
            char base[MAX_PATH] = {};
            GetTempPathA(MAX_PATH, base);
            path = std::string(base) + "playscript_test_" + std::to_string(GetCurrentProcessId()) + "\\";
            // The result is ignored, so an existing folder of the same name is simply reused.
            CreateDirectoryA(path.c_str(), nullptr);
        }
        ~Folder()
        {
            struct FindCloser
            {
                void operator()(HANDLE h) const { FindClose(h); }
            };
            WIN32_FIND_DATAA found;
            // Only files directly inside the folder are deleted. That leaves it empty for
            // RemoveDirectoryA as long as the tests create no subfolders.
            HANDLE first = FindFirstFileA((path + "*").c_str(), &found);
            if (first != INVALID_HANDLE_VALUE)
            {
                // The owner closes the search handle when the block ends, after the last
                // FindNextFileA.
                const std::unique_ptr<void, FindCloser> search(first);
                do
                    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                        DeleteFileA((path + found.cFileName).c_str());
                while (FindNextFileA(search.get(), &found));
            }
            RemoveDirectoryA(path.c_str());
        }
    };
    static Folder folder;
    return folder.path;
}

// Overwrites any file of that name in the folder. The path is returned even when the open failed,
// in which case no file exists there.
inline std::string WriteTestFile(const std::string& name, const std::string& bytes)
{
    const std::string path = TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A missing or unreadable file yields an empty string, the same result as an empty file. The file
// is read in 4096-byte pieces until fread returns 0.
inline std::string ReadTestFile(const std::string& path)
{
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// JSON text as a string literal inside a script: backslashes doubled.
inline std::string JsonPath(const std::string& path)
{
    // Each backslash is doubled and every other character copied as is. For example, C:\t\a.pvx
    // becomes C:\\t\\a.pvx.
    std::string out;
    for (char c : path)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Sets an environment variable for the C runtime, undone at the end of the scope.
class ScopedEnv
{
public:
    // The name pointer is kept, so it must outlive the object, as a string literal does.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) { _putenv_s(name, value.c_str()); }
    // An empty value removes the variable from the C runtime's environment, so any value it had
    // before this scope is not restored.
    ~ScopedEnv() { _putenv_s(m_name, ""); }
    // Copying is disabled so only one destructor removes the variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
};

} // namespace pstest
