#include "NodePeerWatch.h"

#include <system_error>
#include <utility>

namespace qknode {

namespace {

// How often the peer's window is looked at while its process lives.
constexpr DWORD kWindowCheckMs = 500;

}  // namespace

PeerWatch::PeerWatch(HWND window, PeerProcessRef process, Gone gone)
    : m_window(window), m_process(std::move(process)), m_gone(gone),
      m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

std::unique_ptr<PeerWatch> PeerWatch::Start(napi_env env, HWND window, PeerProcessRef process, Gone gone)
{
    std::unique_ptr<PeerWatch> watch(new PeerWatch(window, std::move(process), gone));
    napi_value name;
    if (!watch->m_stop || napi_create_string_utf8(env, "QkPeerWatch", NAPI_AUTO_LENGTH, &name) != napi_ok ||
        napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr, watch.get(), RunGone,
                                        &watch->m_tell) != napi_ok)
        return nullptr;
    napi_unref_threadsafe_function(env, watch->m_tell);
    try {
        watch->m_thread = std::thread(&PeerWatch::Watch, watch.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return watch;
}

PeerWatch::~PeerWatch()
{
    StopThread();
    // A call already queued is dropped with it.
    if (m_tell)
        napi_release_threadsafe_function(m_tell, napi_tsfn_abort);
}

void PeerWatch::Abandon()
{
    StopThread();
    m_tell = nullptr;
}

void PeerWatch::StopThread()
{
    if (!m_thread.joinable())
        return;
    SetEvent(m_stop.get());
    m_thread.join();
}

void PeerWatch::Watch()
{
    const HANDLE waits[2] = {m_stop.get(), m_process ? m_process->get() : nullptr};
    DWORD count = m_process ? 2 : 1;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, kWindowCheckMs);
        if (woken == WAIT_OBJECT_0 + 1)
            break;   // the process has ended
        if (woken == WAIT_TIMEOUT) {
            if (!IsWindow(m_window))
                break;
            continue;
        }
        if (woken == WAIT_FAILED && count == 2) {
            count = 1;   // a process that cannot be waited on: its window alone tells
            continue;
        }
        return;   // ended
    }
    napi_call_threadsafe_function(m_tell, nullptr, napi_tsfn_nonblocking);
}

void PeerWatch::RunGone(napi_env env, napi_value, void* context, void*)
{
    // Without an environment Node is closing the function: the watch may be gone.
    if (env == nullptr)
        return;
    auto* watch = static_cast<PeerWatch*>(context);
    const Gone gone = watch->m_gone;
    gone(watch);
}

}  // namespace qknode
