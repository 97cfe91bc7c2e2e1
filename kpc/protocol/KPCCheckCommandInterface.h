#pragma once
// Commands of a checking application: check-result files, its configuration
// text and the check itself. Configuration and data version are opaque texts.
#include "DataPack.h"
#include "KPCSubjectCommandInterface.h"

#include <string>

class KPCCheckCommandInterface : public virtual KPCSubjectCommandInterface
{
public:
    virtual int SaveTmvFile(const std::wstring& tmvFileName) = 0;
    // camera is null when none is given.
    virtual int OpenTmvFile(const std::wstring& tmvFileName, const DataPackMatrix4* camera) = 0;
    virtual int GetCheckConfiguration(std::wstring& config) = 0;
    virtual int SetCheckConfiguration(const std::wstring& config) = 0;
    virtual int MergeCheckConfiguration(const std::wstring& config) = 0;
    virtual int GetCadDataVersionForCheckResult(std::wstring& version) = 0;
    virtual int ExecuteCheck() = 0;

protected:
    ~KPCCheckCommandInterface() = default;
};
