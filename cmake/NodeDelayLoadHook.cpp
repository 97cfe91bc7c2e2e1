// Node-API is imported from "node.exe" lazily: an addon must also load in a host
// with another file name (an embedding program, a renamed node, a plain C test
// program that only uses the C exports). When the loader asks for node.exe, answer
// with the host module itself, which exports the Node-API functions when it is node.
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI NodeDelayLoadHook(unsigned notify, PDelayLoadInfo info)
{
    if (notify != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr)
        return nullptr;
    if (lstrcmpiA(info->szDll, "node.exe") != 0)
        return nullptr;
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = NodeDelayLoadHook;
}
