#pragma once
// The native entry points behind the module's JavaScript functions.
#include <windows.h>

#include <cstdint>

// "Start" results.
enum StartResult : int
{
    kStartOk = 0,
    kStartNoWindow = 1,
    kStartNoOwner = 2,
    kStartRefused = 3,
};

int ApiIsRunning(int* running);
int ApiStart(uint32_t owner, uint32_t first, uint32_t second);
int ApiEnd();

// The JavaScript functions reach the layout only through this table.
struct ApiTable
{
    int (*IsRunning)(int*);
    int (*Start)(uint32_t, uint32_t, uint32_t);
    int (*End)();

    static const ApiTable& Get();
};

// The same checks without the owner search and without attaching; unused by the module.
bool LayoutIsRunning();
bool LayoutStart(HWND owner, HWND first, HWND second);
bool LayoutEnd();
bool LayoutIsAttached();
void LayoutSetAttached(bool attached);

// Why a pair cannot be glued, or kStartOk; checked before anything changes.
int CheckGluePair(HWND owner, HWND first, HWND second);
