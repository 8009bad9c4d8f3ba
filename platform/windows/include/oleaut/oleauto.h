#pragma once
/// Windows build: BSTRs, VARIANTs, IDispatch and IErrorInfo are the system's (oleaut32).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "com/unknwn.h"
