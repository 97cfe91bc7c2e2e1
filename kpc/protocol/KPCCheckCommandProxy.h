#pragma once
// Controlling application's sender of the check commands. The application's
// class supplies GetAppId (the checking application's id) and overrides
// OnExecuteCheckAsyncFinished when it needs the result of ExecuteCheckAsync.
#include "KPCCheckCommandInterface.h"
#include "KPCSubjectCommandProxy.h"

class KPCCheckCommandProxy : public KPCSubjectCommandProxy, public virtual KPCCheckCommandInterface
{
public:
    virtual int ExecuteCheckAsync();
    // Runs once with the peer's reply; its "$HandlerReturnCode" is the check's result.
    virtual void OnExecuteCheckAsyncFinished(const DataPack& reply, void* userData);

    int SaveTmvFile(const std::wstring& tmvFileName) override;
    // "Camera" is sent only for a camera that is given, its valid flag unread.
    int OpenTmvFile(const std::wstring& tmvFileName, const DataPackMatrix4* camera) override;
    // Getters: without their reply key -9997 and the output is left alone.
    int GetCheckConfiguration(std::wstring& config) override;
    int SetCheckConfiguration(const std::wstring& config) override;
    int MergeCheckConfiguration(const std::wstring& config) override;
    int GetCadDataVersionForCheckResult(std::wstring& version) override;
    int ExecuteCheck() override;
};
