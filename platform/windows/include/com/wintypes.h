#pragma once
/// Windows build: the basic Windows data types are the SDK's.
#include <windows.h>
