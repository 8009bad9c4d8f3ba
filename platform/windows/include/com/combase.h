#pragma once
/// Windows build: the COM runtime is the system's (ole32).
#include <windows.h>
#include <objbase.h>

#include "com/objidl.h"
