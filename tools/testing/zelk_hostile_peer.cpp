// A peer for the demonstration programs' tests that answers every command with
// a reply the library cannot read: garbled bytes, no "$HandlerReturnCode", that
// code as a string, or reply keys of the wrong kind.
// Usage: zelk_hostile_peer --as viewer|console --mode garbled|nocode|stringcode|wrongkind [--seconds N]
// As the console it first asks the viewer to load a model, then to terminate.
// Exit code 0 when the other side disconnected within the time, else 1.
#include "DemoSupport.h"
#include "KPCCommandProcessor.h"
#include "SharedBlock.h"

#include <cstring>
#include <string>

using demo::Say;

namespace {

std::string StringOption(int argc, char** argv, const char* name, const char* def)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return def;
}

class HostileProcessor : public KPCCommandProcessor
{
public:
    explicit HostileProcessor(std::string mode) : m_mode(std::move(mode)) {}

    bool disconnected = false;

    int32_t GetMethodVersion() override { return demo::kMethodVersion; }
    void OnConnected() override { Say("hostile: link up"); }
    void OnDisconnected() override
    {
        disconnected = true;
        Say("hostile: link down");
    }

    // Asynchronous commands come here too, and their results go back as usual.
    LRESULT OnReceiveWndMsg_Command(WPARAM wParam, LPARAM lParam) override
    {
        if (!IsConnected() || reinterpret_cast<HWND>(wParam) != m_hPeerWnd)
            return 0;
        DataPack request;
        try
        {
            request = UnpackFromPeer(m_hPeerWnd, reinterpret_cast<HANDLE>(lParam), true);
        }
        catch (const kpc::KPCException&)
        {
            return 0;
        }
        const auto it = request.find(L"$Command");
        const std::string name = it != request.end() && it->second.tag == DPK_STRING ? demo::Utf8(it->second.str) : "?";
        Say("hostile <- %s, answering %s", name.c_str(), m_mode.c_str());
        return reinterpret_cast<LRESULT>(Reply(request));
    }

private:
    HANDLE Reply(const DataPack& request) const
    {
        if (m_mode == "garbled")
        {
            // An array claiming two billion elements in four bytes.
            const uint8_t junk[] = {10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4};
            return CreateSharedBlock(sizeof junk, junk);
        }
        DataPack reply;
        for (const wchar_t* key : {L"$CallbackFuncPtr", L"$UserDataPtr"})
            if (request.find(key) != request.end())
                reply.Set(key, request.Get(key));
        // Not empty: an empty reply counts as no reply at all.
        reply.Set(L"Hostile", DataPackValue::FromWString(L"yes"));
        if (m_mode == "stringcode")
            reply.Set(L"$HandlerReturnCode", DataPackValue::FromWString(L"0"));
        if (m_mode == "wrongkind")
        {
            reply.Set(L"$HandlerReturnCode", DataPackValue::FromInt32(0));
            for (const wchar_t* key : {L"ViewerType", L"Loaded", L"ComponentName", L"DataVersion", L"Timestamp"})
                reply.Set(key, DataPackValue::FromInt32(1));
        }
        return PackToSharedMemory(reply);
    }

    std::string m_mode;
};

DataPack Command(const wchar_t* name)
{
    DataPack pack;
    pack.Set(L"$Command", DataPackValue::FromWString(name));
    return pack;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string role = StringOption(argc, argv, "--as", "viewer");
    const std::string mode = StringOption(argc, argv, "--mode", "garbled");
    const DWORD limitMs = static_cast<DWORD>(demo::IntOption(argc, argv, "--seconds", 30)) * 1000;
    const bool asViewer = role == "viewer";
    HostileProcessor processor(mode);
    if (!processor.Initialize(asViewer ? demo::kViewerId : demo::kConsoleId,
                              asViewer ? demo::kConsoleId : demo::kViewerId))
        return 2;
    Say("hostile: %s answering %s", role.c_str(), mode.c_str());
    const DWORD start = GetTickCount();
    auto left = [&] { return limitMs - (GetTickCount() - start); };

    if (!asViewer)
    {
        // The viewer is already waiting: find it, then give it something to answer.
        while (!processor.Connect(0, nullptr) && GetTickCount() - start < limitMs)
            Sleep(200);
        if (!processor.IsConnected())
            return 1;
        DataPack load = Command(L"LoadModel");
        load.Set(L"PvxPath", DataPackValue::FromWString(L"C:\\models\\gearbox.pvx"));
        load.Set(L"Force", DataPackValue::FromBool(false));
        DataPack reply;
        int32_t code = 0;
        Say("hostile -> LoadModel => %d", processor.SendCommandSync(load, reply, code));
        if (!PumpMessagesUntil([&] { return processor.disconnected; }, 3000) && !processor.disconnected)
            Say("hostile -> Terminate => %d", processor.SendCommandSync(Command(L"Terminate"), reply, code));
    }
    PumpMessagesUntil([&] { return processor.disconnected; }, left());
    return processor.disconnected ? 0 : 1;
}
