#pragma once
// The class identifier of the Linux module that hands a job to a filter DLL under Wine, as
// tests/windows/wine-bridge-pipeline.xml names it.
#include "com/guid.h"

FDF_DEFINE_CLSID(WineBridgeFilter, 0x46ec78c6, 0xc132, 0x455c, 0x8c, 0xa5, 0xa3, 0x14, 0x82, 0x0d, 0x14, 0x32);
