#pragma once
/// Windows build: the print ticket provider is the system's (prntvpt).
#include <windows.h>
#include <objidl.h>
#include <prntvpt.h>
