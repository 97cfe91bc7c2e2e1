#include "qk_console_.h"

#include "qk_text.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Set by the callback now running when it could not deliver its call.
thread_local bool t_declined = false;

// Runs a console callback under an entry of its state. A callback that is not
// set, whose state was deleted, or that declined its call, is not implemented
// here (-900); otherwise 0 stays 0 and any other answer becomes 1.
template <class Fn, class Call>
int Run(const qk::Bound<Fn>& callback, const Call& call)
{
    if (!callback)
        return KPC_NOT_IMPLEMENT;
    const qk::Bound<Fn> bound = callback;   // the callback may replace itself
    qk::StateEntry entry(bound.state, qk::StateEntry::Callback);
    if (!entry.Usable())
        return KPC_NOT_IMPLEMENT;
    // Cleared before the call; a callback nested in it takes its own mark with it.
    t_declined = false;
    const int answer = call(bound.fn, bound.state);
    if (std::exchange(t_declined, false))
        return KPC_NOT_IMPLEMENT;
    return answer == 0 ? KPC_NO_ERROR : 1;
}

// A camera for a callback: null when the request carried none that is valid.
const double* CameraArgument(const DataPackMatrix4* camera, double (&copy)[16])
{
    if (!camera || !camera->valid)
        return nullptr;
    std::memcpy(copy, camera->m, sizeof(copy));
    return copy;
}

} // namespace

void qk::DeclineConsoleCallback()
{
    t_declined = true;
}

qk_console_::qk_console_() : m_record(std::make_unique<Record>()) {}

qk_console_::~qk_console_() = default;

std::wstring qk_console_::GetAppId()
{
    return m_record->appId.empty() ? L"ZelkConsole" : m_record->appId;
}

int qk_console_::ClearDocument()
{
    return KPC_NOT_IMPLEMENT;
}

int qk_console_::SetNotificationMessage(const std::wstring&)
{
    return KPC_NOT_IMPLEMENT;
}

int qk_console_::SetWindowVisibility(bool visible)
{
    return Run(m_record->showWindow, [&](auto fn, qk_state* s) { return fn(s, visible ? 1 : 0); });
}

int qk_console_::Terminate()
{
    return Run(m_record->terminate, [&](auto fn, qk_state* s) { return fn(s); });
}

int qk_console_::IsModelLoaded(bool* loaded)
{
    int flag = 0;
    const int rc = Run(m_record->isModelLoaded, [&](auto fn, qk_state* s) { return fn(s, &flag); });
    if (rc == KPC_NO_ERROR && loaded)
        *loaded = flag != 0;
    return rc;
}

int qk_console_::LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force)
{
    if (!m_record->loadModel)
        return KPC_NOT_IMPLEMENT;
    const std::string path = ToUtf8FromWide(pvxPath);
    double copy[16];
    const double* cam = CameraArgument(camera, copy);
    return Run(m_record->loadModel, [&](auto fn, qk_state* s) { return fn(s, path.c_str(), cam, force ? 1 : 0); });
}

int qk_console_::SelectRelated(const std::vector<std::wstring>& elemIds)
{
    if (!m_record->selRelated)
        return KPC_NOT_IMPLEMENT;
    std::vector<std::string> ids;
    ids.reserve(elemIds.size());
    for (const std::wstring& id : elemIds)
        ids.push_back(ToUtf8FromWide(id));
    std::vector<const char*> pointers;
    pointers.reserve(ids.size());
    for (const std::string& id : ids)
        pointers.push_back(id.c_str());
    const int count = static_cast<int>(pointers.size());
    return Run(m_record->selRelated,
               [&](auto fn, qk_state* s) { return fn(s, count ? pointers.data() : nullptr, count); });
}

int qk_console_::SyncCamera(const DataPackMatrix4& camera)
{
    double copy[16];
    const double* cam = CameraArgument(&camera, copy);
    return Run(m_record->syncCamera, [&](auto fn, qk_state* s) { return fn(s, cam); });
}

int qk_console_::NotifyReady(int32_t hwnd)
{
    return Run(m_record->notifyReady, [&](auto fn, qk_state* s) { return fn(s, static_cast<long>(hwnd)); });
}

int qk_console_::NotifyTermination()
{
    return Run(m_record->notifyTermination, [&](auto fn, qk_state* s) { return fn(s); });
}

int qk_console_::NotifyWarning(const std::wstring& message)
{
    if (!m_record->notifyWarning)
        return KPC_NOT_IMPLEMENT;
    const std::string text = ToUtf8FromWide(message);
    return Run(m_record->notifyWarning, [&](auto fn, qk_state* s) { return fn(s, text.c_str()); });
}

int qk_console_::ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion, std::wstring& timestamp)
{
    if (!m_record->exportCheckResults)
        return KPC_NOT_IMPLEMENT;
    const std::string path = ToUtf8FromWide(tmvPath);
    // Zeroed, and read back only up to the last byte but one: a callback that
    // leaves no terminator still yields a bounded, defined text.
    std::vector<char> version(kExportBufferSize, '\0');
    std::vector<char> stamp(kExportBufferSize, '\0');
    const int rc = Run(m_record->exportCheckResults,
                       [&](auto fn, qk_state* s) { return fn(s, path.c_str(), version.data(), stamp.data()); });
    if (rc != KPC_NO_ERROR)
        return rc;
    const size_t limit = kExportBufferSize - 1;
    dataVersion = ToWideFromUtf8(std::string(version.data(), strnlen(version.data(), limit)));
    timestamp = ToWideFromUtf8(std::string(stamp.data(), strnlen(stamp.data(), limit)));
    return KPC_NO_ERROR;
}
