#pragma once
// How long a test waits for an effect that another thread or process brings
// about. Far longer than the effect takes on a loaded machine, so that only a
// real fault runs out of it; a test waits for the effect itself and goes on as
// soon as it shows.
#include <windows.h>

constexpr DWORD kEffectWaitMs = 30000;
