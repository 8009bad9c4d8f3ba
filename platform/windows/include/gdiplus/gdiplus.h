#pragma once
/// Windows build: GDI+ is the system's (gdiplus).
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
