#pragma once
/// Windows build: IUnknown and IClassFactory are the SDK's.
#include <windows.h>
#include <unknwn.h>

#include "com/guid.h"
