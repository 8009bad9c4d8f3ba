#pragma once
// The class identifier of PassThroughFilter.so, for the pipeline configurations of tests.
// Text form: {CB6AF841-9E61-476E-8486-858BE3E35A30}
#include "com/guid.h"

FDF_DEFINE_CLSID(PassThroughFilter, 0xcb6af841, 0x9e61, 0x476e, 0x84, 0x86, 0x85, 0x8b, 0xe3, 0xe3, 0x5a, 0x30);
