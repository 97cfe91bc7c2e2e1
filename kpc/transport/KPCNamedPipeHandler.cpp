// The named-pipe transport's handler: its link of four pipes, set-up and
// teardown, pipe names and the registry of requests handed between threads. The
// threads live in KPCPipeListener.cpp, KPCPipeReader.cpp and KPCPipeMessageLoop.cpp.
#include "KPCNamedPipeHandler.h"

#include <chrono>
#include <utility>

using namespace kpcpipe;

namespace {

// A closing link cancels again at this pace until every user has left.
constexpr DWORD kCloseRetryMs = 50;
constexpr int kCloseRetries = 100;

} // namespace

// ---- KPCPipeLink ----

bool KPCPipeLink::AllOpen() const
{
    for (const auto& pipe : m_pipes) {
        if (!pipe)
            return false;
    }
    return true;
}

void KPCPipeLink::Close()
{
    m_closing.store(true);
    std::unique_lock<std::shared_timed_mutex> closing(m_lock, std::defer_lock);
    for (int attempt = 0; attempt < kCloseRetries; ++attempt) {
        // Cancels every thread's I/O on the pipes; a user that started after
        // the last round is caught by the next one.
        for (auto& pipe : m_pipes) {
            if (pipe)
                CancelIoEx(pipe.get(), nullptr);
        }
        if (closing.try_lock_for(std::chrono::milliseconds(kCloseRetryMs)))
            break;
    }
    if (!closing.owns_lock())
        return;   // still in use (a flush the peer never answers): leaving them open beats a stray close
    for (auto& pipe : m_pipes)
        pipe.reset();
}

// ---- KPCNamedPipeHandler ----

KPCNamedPipeHandler::KPCNamedPipeHandler(KPCRemoteCommandProcessor* owner, bool openPipeAccess,
                                         SECURITY_ATTRIBUTES* pipeSecurity)
    : m_pOwner(owner),
      m_bOpenPipeAccess(openPipeAccess),
      m_pPipeSecurity(pipeSecurity),
      m_pOwnDescriptor(nullptr),
      m_ownAttributes{},
      m_strOwnInstanceId(MakeInstanceId()),
      m_hListenerStarted(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hListenerStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hReaderStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hLoopReady(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (m_bOpenPipeAccess) {
        m_pOwnDescriptor = BuildOpenAccessDescriptor();
        m_ownAttributes.nLength = sizeof(m_ownAttributes);
        m_ownAttributes.lpSecurityDescriptor = m_pOwnDescriptor;
        m_ownAttributes.bInheritHandle = FALSE;
    }
}

KPCNamedPipeHandler::~KPCNamedPipeHandler()
{
    // The owner has stopped the threads; these only make sure.
    StopListener();
    StopReader();
    ClosePipes();
    StopMessageLoopThread();
    if (m_pOwnDescriptor)
        LocalFree(m_pOwnDescriptor);
}

SECURITY_ATTRIBUTES* KPCNamedPipeHandler::PipeSecurity()
{
    if (!m_bOpenPipeAccess)
        return m_pPipeSecurity;
    // Open access that could not be built falls back to the system's default,
    // never to a descriptor without an access list.
    return m_pOwnDescriptor ? &m_ownAttributes : nullptr;
}

HWND KPCNamedPipeHandler::OwnerWnd() const
{
    return Owner().GetOwnerWnd();
}

std::wstring KPCNamedPipeHandler::GetPeerInstanceId() const
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_strPeerInstanceId;
}

std::wstring KPCNamedPipeHandler::MakePipeName(const std::wstring& pipeName) const
{
    return MakePipePath(m_strServerName.empty() ? std::wstring(L".") : m_strServerName, pipeName);
}

std::shared_ptr<KPCPipeLink> KPCNamedPipeHandler::CurrentLink()
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_link;
}

void KPCNamedPipeHandler::InstallLink(std::shared_ptr<KPCPipeLink> link, const std::wstring& peerInstanceId)
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    m_link = std::move(link);
    m_strPeerInstanceId = peerInstanceId;
    m_bConnected.store(true);
}

void KPCNamedPipeHandler::ClosePipes()
{
    std::shared_ptr<KPCPipeLink> link;
    {
        std::lock_guard<std::mutex> lock(m_linkLock);
        link = std::move(m_link);
        m_bConnected.store(false);
    }
    if (link)
        link->Close();
}

// ---- Hand-over registry ----

WPARAM KPCNamedPipeHandler::PutHandOver(std::unique_ptr<KPCPipeHandOver> item)
{
    const WPARAM key = reinterpret_cast<WPARAM>(item.get());
    std::lock_guard<std::mutex> lock(m_handOverLock);
    m_handOvers[key] = std::move(item);
    return key;
}

std::unique_ptr<KPCPipeHandOver> KPCNamedPipeHandler::TakeHandOver(WPARAM key)
{
    std::lock_guard<std::mutex> lock(m_handOverLock);
    auto it = m_handOvers.find(key);
    if (it == m_handOvers.end())
        return nullptr;
    std::unique_ptr<KPCPipeHandOver> item = std::move(it->second);
    m_handOvers.erase(it);
    return item;
}

bool KPCNamedPipeHandler::HasHandOver(WPARAM key)
{
    std::lock_guard<std::mutex> lock(m_handOverLock);
    return m_handOvers.count(key) != 0;
}
