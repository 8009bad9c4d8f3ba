#pragma once
/// Windows build: HRESULT codes and their macros are the SDK's.
#include <windows.h>
#include <winerror.h>
