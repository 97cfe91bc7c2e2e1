// Loads an addon in a host that is not node.exe: with Node-API imported directly
// the load fails (module not found); delay-loaded, it succeeds and the entry
// point is there. No Node-API function is called, so none is bound.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: node_addon_load_test ADDON.node\n");
        return 2;
    }
    HMODULE addon = LoadLibraryA(argv[1]);
    if (addon == nullptr) {
        std::fprintf(stderr, "LoadLibraryA failed: error %lu\n", GetLastError());
        return 1;
    }
    if (GetProcAddress(addon, "napi_register_module_v1") == nullptr) {
        std::fprintf(stderr, "napi_register_module_v1 not exported\n");
        return 1;
    }
    FreeLibrary(addon);
    std::printf("loaded and unloaded without node.exe\n");
    return 0;
}
