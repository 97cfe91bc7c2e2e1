// Peer program for the block and logger tests.
//   read-block HWND HANDLE CLOSE    unpack a block created by the window's process;
//                                   prints the "$Command" text, or "empty"/"error N"
//   log                             writes a few trace lines with KPC_CMDPROC_* as set
#include "DataPack.h"
#include "KPCLog.h"
#include "SharedBlock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int ReadBlock(char** argv)
{
    HWND peer = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 0)));
    HANDLE block = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[3], nullptr, 0)));
    const bool closeSource = std::strcmp(argv[4], "1") == 0;
    try {
        const DataPack p = UnpackFromPeer(peer, block, closeSource);
        if (p.empty())
            std::printf("empty\n");
        else
            std::printf("%s %zu\n", WStringToAnsi(p.Get(L"$Command").GetWString()).c_str(),
                        p.Get(L"Payload", DataPackValue::FromBlob("", 0)).blob.count > 0
                            ? static_cast<size_t>(p.Get(L"Payload").blob.count)
                            : size_t(0));
    } catch (const kpc::KPCException& e) {
        std::printf("error %d\n", e.code);
    }
    return 0;
}

int Log()
{
    HWND fake = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234abcd));
    int32_t result = -5;
    {
        KPCLogEntry(fake, "SendCommandSync", std::wstring(L"LoadModel"), static_cast<const void*>(nullptr), 7);
        KPCLogExitGuard guard(fake, "SendCommandSync", result);
        result = 3;  // the exit line shows the value at scope end
    }
    {
        KPCLogEntry(nullptr, "Disconnect", "void");
        KPCLogExitGuard guard(nullptr, "Disconnect", "void");
        bool flag = true;
        KPCLogTrace(nullptr, "Disconnect", "m_bFlag", flag);
    }
    const wchar_t* none = nullptr;
    KPCLogEntry(fake, "Initialize", none, std::wstring(L"ZelkViewer"));
    // The exit line is written while an exception passes.
    try {
        int32_t code = -9999;
        KPCLogEntry(fake, "OnReceiveCommand", std::wstring(L"LoadModel"), static_cast<const void*>(fake));
        KPCLogExitGuard guard(fake, "OnReceiveCommand", code);
        throw kpc::KPCException(3, std::wstring());
    } catch (const kpc::KPCException&) {
    }
    // The environment is read once: later changes do not reach the logger.
    _putenv("KPC_CMDPROC_LOG_LEVEL=");
    _putenv("KPC_CMDPROC_LOG_DIR=");
    KPCLogEntry(fake, "IsConnected", "void");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "read-block") == 0)
        return ReadBlock(argv);
    if (argc == 2 && std::strcmp(argv[1], "log") == 0)
        return Log();
    std::fprintf(stderr, "usage: read-block HWND HANDLE CLOSE | log\n");
    return 2;
}
