#pragma once
/// Windows build: messages, local memory, critical sections, the last error and the
/// interlocked operations are the system's (kernel32).
#include <windows.h>
