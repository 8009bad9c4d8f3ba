#pragma once
/// Windows build: WideCharToMultiByte is the system's (kernel32).
#include <windows.h>
