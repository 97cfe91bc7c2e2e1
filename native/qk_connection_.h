#pragma once
// The bridge's link: a local window-transport connection whose handler is a
// qk_console_ and whose proxy is a qk_viewer_, with the connection callbacks.
#include "KPCConnection.h"
#include "qk_bound.h"

#include <memory>
#include <string>

constexpr int kQkInterfaceVersion = 2;
constexpr int kQkMethodVersion = 100;

class qk_connection_ : public KPCConnection
{
public:
    // Null ids select the default application ids; the texts are copied.
    qk_connection_(const char* consoleAppId, const char* viewerAppId);
    ~qk_connection_() override;

    KPCCommandHandler* CreateCommandHandler() override;
    KPCCommandProxy* CreateCommandProxy() override;
    int32_t GetMethodVersion() override;
    void OnConnected() override;
    void OnDisconnected() override;

    void SetOnConnected(qk_state* state, qk_conn_callback callback) { m_record->onConnected.Set(state, callback); }
    void SetOnDisconnected(qk_state* state, qk_conn_callback callback)
    {
        m_record->onDisconnected.Set(state, callback);
    }

private:
    struct Record
    {
        std::string consoleAppId;
        std::string viewerAppId;
        qk::Bound<qk_conn_callback> onConnected;
        qk::Bound<qk_conn_callback> onDisconnected;
    };
    static void Fire(const qk::Bound<qk_conn_callback>& callback);

    // Destroyed before the connection deletes its processor, proxy and handler.
    std::unique_ptr<Record> m_record;
};
