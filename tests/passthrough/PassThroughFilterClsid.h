#pragma once
// The class identifiers of PassThroughFilter.so, for the pipeline configurations of tests.
// Text form: {CB6AF841-9E61-476E-8486-858BE3E35A30}
#include "com/guid.h"

FDF_DEFINE_CLSID(PassThroughFilter, 0xcb6af841, 0x9e61, 0x476e, 0x84, 0x86, 0x85, 0x8b, 0xe3, 0xe3, 0x5a, 0x30);

/// A filter of the same module whose StartOperation never returns, ShutdownOperation or not: a
/// module that hangs in a call, for the host's last-resort ending of a job.
/// Text form: {CB6AF842-9E61-476E-8486-858BE3E35A30}
FDF_DEFINE_CLSID(HangingFilter, 0xcb6af842, 0x9e61, 0x476e, 0x84, 0x86, 0x85, 0x8b, 0xe3, 0xe3, 0x5a, 0x30);
