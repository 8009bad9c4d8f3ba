#pragma once
/// Windows build: ISequentialStream, IStream and STATSTG are the SDK's.
#include <windows.h>
#include <objidl.h>

#include "com/unknwn.h"
