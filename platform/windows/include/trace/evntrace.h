#pragma once
/// Windows build: event tracing is the system's (advapi32).
#include <windows.h>
#include <wmistr.h>
#include <evntrace.h>

#include "com/guid.h"
