#pragma once
// Console side of the bridge: answers the viewer's console commands by calling
// the C callbacks set with the qk_console_on* functions.
#include "KPCZelkConsoleCommandHandler.h"
#include "qk_bound.h"

#include <memory>
#include <string>

namespace qk {

// For a console callback of the library's own that could not deliver its call
// (its receiver is gone or cannot run now): the viewer is told -900, as for a
// callback that is not set, whatever the callback returns.
void DeclineConsoleCallback();

} // namespace qk

class qk_console_ : public KPCZelkConsoleCommandHandler
{
public:
    qk_console_();
    ~qk_console_() override;

    void SetAppId(const std::wstring& appId) { m_record->appId = appId; }

    void SetOnIsModelLoaded(qk_state* s, qk_console_ismodelloaded_callback cb) { m_record->isModelLoaded.Set(s, cb); }
    void SetOnLoadModel(qk_state* s, qk_console_loadmodel_callback cb) { m_record->loadModel.Set(s, cb); }
    void SetOnSelRelated(qk_state* s, qk_console_selrelated_callback cb) { m_record->selRelated.Set(s, cb); }
    void SetOnSyncCamera(qk_state* s, qk_console_synccamera_callback cb) { m_record->syncCamera.Set(s, cb); }
    void SetOnNotifyReady(qk_state* s, qk_console_notifyready_callback cb) { m_record->notifyReady.Set(s, cb); }
    void SetOnNotifyTermination(qk_state* s, qk_console_notifytermination_callback cb)
    {
        m_record->notifyTermination.Set(s, cb);
    }
    void SetOnNotifyWarning(qk_state* s, qk_console_notifywarning_callback cb) { m_record->notifyWarning.Set(s, cb); }
    void SetOnExportCheckResults(qk_state* s, qk_console_exportcheckresults_callback cb)
    {
        m_record->exportCheckResults.Set(s, cb);
    }
    void SetOnShowWindow(qk_state* s, qk_console_showwindow_callback cb) { m_record->showWindow.Set(s, cb); }
    void SetOnTerminate(qk_state* s, qk_console_terminate_callback cb) { m_record->terminate.Set(s, cb); }

    bool CanAcceptConnect() override { return true; }

    std::wstring GetAppId() override;
    int ClearDocument() override;
    int SetWindowVisibility(bool visible) override;
    int Terminate() override;
    int SetNotificationMessage(const std::wstring& message) override;

    int IsModelLoaded(bool* loaded) override;
    int LoadModel(const std::wstring& pvxPath, const DataPackMatrix4* camera, bool force) override;
    int SelectRelated(const std::vector<std::wstring>& elemIds) override;
    int SyncCamera(const DataPackMatrix4& camera) override;
    int NotifyReady(int32_t hwnd) override;
    int NotifyTermination() override;
    int NotifyWarning(const std::wstring& message) override;
    int ExportCheckResults(const std::wstring& tmvPath, std::wstring& dataVersion, std::wstring& timestamp) override;

    // Room the "ExportCheckResults" callback gets for each of its two texts.
    static constexpr size_t kExportBufferSize = 1024;

private:
    struct Record
    {
        std::wstring appId;
        qk::Bound<qk_console_ismodelloaded_callback> isModelLoaded;
        qk::Bound<qk_console_loadmodel_callback> loadModel;
        qk::Bound<qk_console_selrelated_callback> selRelated;
        qk::Bound<qk_console_synccamera_callback> syncCamera;
        qk::Bound<qk_console_notifyready_callback> notifyReady;
        qk::Bound<qk_console_notifytermination_callback> notifyTermination;
        qk::Bound<qk_console_notifywarning_callback> notifyWarning;
        qk::Bound<qk_console_exportcheckresults_callback> exportCheckResults;
        qk::Bound<qk_console_showwindow_callback> showWindow;
        qk::Bound<qk_console_terminate_callback> terminate;
    };
    std::unique_ptr<Record> m_record;
};
