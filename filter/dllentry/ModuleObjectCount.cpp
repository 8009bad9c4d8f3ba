#include "dllentry/ModuleObjectCount.h"

#include "win32/winbase.h"

LONG ModuleObjectCount::s_count = 0;

LONG ModuleObjectCount::Increment() noexcept { return InterlockedIncrement(&s_count); }
LONG ModuleObjectCount::Decrement() noexcept { return InterlockedDecrement(&s_count); }
LONG ModuleObjectCount::Get() noexcept { return InterlockedCompareExchange(&s_count, 0, 0); }
