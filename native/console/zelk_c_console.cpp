// A console on the C interface alone: loads qorviWrapper.node with LoadLibraryW,
// finds every function by name and drives the viewer stand-in through them: a
// model load that the viewer first answers busy, the viewer's requests answered
// by callbacks, highlights read from point files under a non-ASCII folder, and
// the disconnected callback running inside qk_state_delete.
// Usage: zelk_c_console --dll PATH --dir FOLDER [--retries N]
#include "ExportNames.h"
#include "WideText.h"
#include "qorviWrapper.h"

#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Appends the newline and flushes at once, so every line is written before the next step starts,
// even when stdout is a pipe.
void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// Reads the argument bytes as UTF-8, so a path given that way reaches the wide Windows calls
// intact.
std::wstring Wide(const char* utf8)
{
    return win32::MultiByteToWide(utf8, win32::kCodePageUtf8);
}

std::string Utf8(const std::wstring& w)
{
    // Up to the first NUL, as the C interface reads it.
    return win32::WideToMultiByte(w.c_str(), win32::kCodePageUtf8);
}

// A name counts only when a value follows it: "--dir" as the last argument gives the default ".".
const char* Option(int argc, char** argv, const char* name, const char* def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return def;
}

// Every export, found by name in the loaded module.
std::map<std::string, FARPROC> g_exports;

// at() throws for a name that was never found. main returns before the first call unless every
// name is in the map; the version query is also guarded by count().
template <class F>
F Fn(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(g_exports.at(name)));
}
// decltype(&name) takes the prototype from qorviWrapper.h, so each looked-up address is cast to
// the exact function type.
#define QK(name) Fn<decltype(&name)>(#name)

// Every failed Check adds one here; any non-zero value makes the exit code 1.
int g_failures = 0;

void Check(bool ok, const char* what)
{
    Say("%s %s", ok ? "  ok  " : "  FAIL", what);
    if (!ok)
        ++g_failures;
}

// Set by the callbacks; Pump stops as soon as the lambda it is given finds both set.
bool g_readySeen = false, g_exportSeen = false;
// Expected to be exactly 1 after qk_state_delete.
int g_disconnects = 0;

// Dispatches this thread's messages until done() returns true or ms milliseconds pass.
void Pump(DWORD ms, bool (*done)())
{
    const DWORD end = GetTickCount() + ms;
    // The wrapping difference cast to LONG keeps working when the tick count wraps: with end 5 and
    // a tick count of 0xFFFFFFF0, the difference is 21, which is still positive.
    while (!done() && static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps up to 10 ms, or less if input arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Binary mode writes the text byte for byte. The wide path lets files be created in a folder that
// the ANSI code page cannot name.
bool WriteText(const std::wstring& path, const char* text)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f)
        return false;
    const bool ok = std::fputs(text, f) >= 0;
    // The file is closed even when the write failed; a failure of either gives false.
    return std::fclose(f) == 0 && ok;
}

} // namespace

// Exits with 2 when the module or any export is missing, 1 when the state cannot be made or any
// check failed, and 0 otherwise.
int main(int argc, char** argv)
{
    const std::wstring dllPath = Wide(Option(argc, argv, "--dll", "qorviWrapper.node"));
    const std::wstring baseDir = Wide(Option(argc, argv, "--dir", "."));
    // A value that is not a number gives 0 retries.
    const int retries = std::atoi(Option(argc, argv, "--retries", "15"));

    HMODULE dll = LoadLibraryW(dllPath.c_str());
    if (!dll) {
        Say("console: LoadLibraryW(%s) failed: %lu", Utf8(dllPath).c_str(), GetLastError());
        return 2;
    }
    for (const char* name : kQkExportNames)
        if (FARPROC p = GetProcAddress(dll, name))
            g_exports[name] = p;
    Say("console: loaded %s, %zu of %zu functions found by name, interface version %d", Utf8(dllPath).c_str(),
        g_exports.size(), sizeof(kQkExportNames) / sizeof(kQkExportNames[0]),
        g_exports.count("qk_info_getinterfacever") ? QK(qk_info_getinterfacever)() : -1);
    // Stopping here is what lets every later QK call rely on the map holding its name.
    if (g_exports.size() != sizeof(kQkExportNames) / sizeof(kQkExportNames[0]))
        return 2;

    qk_state* s = QK(qk_state_new)(nullptr, nullptr);
    Check(s != nullptr, "qk_state_new(NULL, NULL): console \"ZelkConsole\" looking for \"ZelkViewer\"");
    if (!s)
        return 1;
    // Captureless lambdas convert to the plain function pointers that the C interface takes.
    QK(qk_conn_onconnected)(s, [](qk_state*) { Say("console: (connected callback)"); });
    QK(qk_conn_ondisconnected)(s, [](qk_state*) {
        ++g_disconnects;
        Say("console: (disconnected callback)");
    });
    QK(qk_console_onnotifyready)(s, [](qk_state*, long hwnd) {
        Say("console: (NotifyReady callback: viewer window 0x%lx)", static_cast<unsigned long>(hwnd));
        g_readySeen = true;
        return 0;
    });
    QK(qk_console_onexportcheckresults)(s, [](qk_state*, const char* path, char* version, char* stamp) {
        Say("console: (ExportCheckResults callback: %s) -> DataVersion \"2.4.1\", Timestamp \"2026-12-14T19:30:00\"",
            path);
        std::strcpy(version, "2.4.1");
        std::strcpy(stamp, "2026-12-14T19:30:00");
        g_exportSeen = true;
        return 0;
    });
    QK(qk_conn_setretrycount)(s, retries);
    // Both the return code and the link state must agree.
    Check(QK(qk_conn_connect)(s) == 0 && QK(qk_conn_isconnected)(s) == 1, "qk_conn_connect => 0, linked");

    // The stand-in answers the first load "busy": the call sends again after 500 ms.
    const char* model = "C:\\models\\\xe7\x82\xb9\xe6\xa4\x9c-caf\xc3\xa9.pvx";   // 点検-café.pvx
    const auto start = std::chrono::steady_clock::now();
    // The call is synchronous, so the time measured around it includes any wait before it sends
    // again.
    const int load = QK(qk_viewer_loadmodel)(s, model, nullptr, 1);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    Say("console: qk_viewer_loadmodel(%s) => %d after %lld ms", model, load, ms);
    Check(load == 0 && ms >= 500, "busy answer retried once after 500 ms, then loaded");

    // The viewer tells the console it is ready and asks for the check results.
    Pump(10000, [] { return g_readySeen && g_exportSeen; });
    Check(g_readySeen, "NotifyReady reached its callback");
    Check(g_exportSeen, "ExportCheckResults answered by its callback");

    char name[64], version[64];
    const int info = QK(qk_viewer_getdatainfo)(s, sizeof name, name, version);
    Say("console: qk_viewer_getdatainfo => %d, component \"%s\", version \"%s\"", info, name, version);
    Check(info == 0 && std::strcmp(name, "\xe7\x82\xb9\xe6\xa4\x9c-caf\xc3\xa9") == 0,
          "non-ASCII model name came back unchanged");
    char tiny[4];
    // Four bytes cannot hold the model name; the call is expected to answer 3 and leave an empty
    // text.
    Check(QK(qk_viewer_getdatainfo)(s, sizeof tiny, tiny, version) == 3 && tiny[0] == 0,
          "a buffer too small gives 3 and an empty text");

    // Point files in a folder whose name no ANSI code page here holds whole.
    const std::wstring dir = baseDir + L"\\\u70b9\u7fa4 caf\u00e9";
    // The result is ignored because a folder left by an earlier run makes this call fail; a write
    // that fails is caught by the Check below.
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring colors = dir + L"\\colors.json", points = dir + L"\\points.json",
                       labels = dir + L"\\labels.json", polygon = dir + L"\\polygon.json";
    // && stops at the first file that fails, and the later files are not written.
    const bool written = WriteText(colors, "[[255, 0, 0], [0, 128, 255]]") &&
                         WriteText(points, "[[0, 0, 0], [10, 0, 0]]") && WriteText(labels, "[1, 2.5]") &&
                         WriteText(polygon, "[[0, 1, 2], [[0, 0, 0], [10, 0, 0], [0, 10, 0]]]");
    Check(written, ("point files written to " + Utf8(dir)).c_str());
    Check(QK(qk_viewer_starthl)(s) == 0, "qk_viewer_starthl => 0");
    // Each path is converted back to UTF-8, since the C interface takes char strings.
    const int hp = QK(qk_viewer_hlpoints_f)(s, Utf8(colors).c_str(), Utf8(points).c_str(), Utf8(labels).c_str(), 1);
    Say("console: qk_viewer_hlpoints_f(colours, points, labels) => %d", hp);
    Check(hp == 0, "two points with labels 1.000000 and 2.500000");
    const int hg = QK(qk_viewer_hlpolygon_f)(s, Utf8(colors).c_str(), Utf8(polygon).c_str(), nullptr, nullptr, 1,
                                             nullptr);
    Say("console: qk_viewer_hlpolygon_f(colours, polygon) => %d", hg);
    Check(hg == 0, "a triangle from the polygon file");
    const std::string missing = Utf8(dir + L"\\missing.json");
    // A missing colour file must be reported as 2 before anything is sent.
    Check(QK(qk_viewer_hlpoints_f)(s, missing.c_str(), Utf8(points).c_str(), nullptr, 1) == 2,
          "a missing colour file gives 2, nothing sent");
    Check(QK(qk_viewer_endhl)(s) == 0, "qk_viewer_endhl => 0");

    // Deleting a connected state says goodbye and runs the disconnected callback inside the call.
    QK(qk_state_delete)(s);
    Say("console: qk_state_delete returned");
    Check(g_disconnects == 1, "the disconnected callback ran once, inside qk_state_delete");
    Check(QK(qk_conn_isconnected)(s) == 0 && QK(qk_viewer_starthl)(s) == 1,
          "the deleted state answers as a link that is down");

    FreeLibrary(dll);
    Say("console: %s", g_failures ? "some steps FAILED" : "every step as expected");
    // The exit code follows g_failures, so a caller needs only the exit code.
    return g_failures ? 1 : 0;
}
