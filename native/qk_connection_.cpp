/*
 * Builds the bridge's connection around one heap record that holds both application ids and the
 * two connection callbacks. The overridden factories create a qk_console_ handler and a qk_viewer_
 * proxy and give each its id from the record. OnConnected and OnDisconnected pass their bound
 * callback to Fire. Fire calls the callback only while a Callback entry reports its state usable.
 */
#include "qk_connection_.h"

#include "qk_console_.h"
#include "qk_text.h"
#include "qk_viewer_.h"

qk_connection_::qk_connection_(const char* consoleAppId, const char* viewerAppId)
    : KPCConnection(nullptr, nullptr), m_record(std::make_unique<Record>())
{
    if (consoleAppId)
        m_record->consoleAppId = consoleAppId;
    if (viewerAppId)
        m_record->viewerAppId = viewerAppId;
}

// The record goes with the members, before the connection deletes its
// processor, proxy and handler.
qk_connection_::~qk_connection_() = default;

KPCCommandHandler* qk_connection_::CreateCommandHandler()
{
    qk_console_* console = new qk_console_;
    // An empty id, which a null constructor argument leaves, makes the console's GetAppId answer
    // "ZelkConsole".
    console->SetAppId(ToWideFromUtf8(m_record->consoleAppId));
    return console;
}

KPCCommandProxy* qk_connection_::CreateCommandProxy()
{
    qk_viewer_* viewer = new qk_viewer_;
    viewer->SetAppId(ToWideFromUtf8(m_record->viewerAppId));
    return viewer;
}

int32_t qk_connection_::GetMethodVersion()
{
    return kQkMethodVersion;
}

void qk_connection_::Fire(const qk::Bound<qk_conn_callback>& callback)
{
    if (!callback)
        return;
    const qk::Bound<qk_conn_callback> bound = callback;   // the callback may replace itself
    qk::StateEntry entry(bound.state, qk::StateEntry::Callback);
    // A state that was deleted, or cannot take a callback now, is skipped silently; the void hooks
    // report nothing back.
    if (entry.Usable())
        bound.fn(bound.state);
}

void qk_connection_::OnConnected()
{
    if (m_record)
        Fire(m_record->onConnected);
}

void qk_connection_::OnDisconnected()
{
    if (m_record)
        Fire(m_record->onDisconnected);
}
