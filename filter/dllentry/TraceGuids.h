#pragma once
// The module's trace provider: its control GUID and the events of the module entry.
#include "com/guid.h"

/// The control GUID a trace controller enables to receive the module's events.
inline constexpr GUID FeedDirectionFilterTraceControlGuid = {
    0x458CD584, 0x6A30, 0x45CB, {0xA6, 0xAD, 0x6D, 0xEF, 0x18, 0xD9, 0xC4, 0x07}};
inline constexpr char kFeedDirectionFilterTraceControlGuidText[] = "{458CD584-6A30-45CB-A6AD-6DEF18D9C407}";

/// The message GUID of the module entry's call-flow events (flag 0x4, no arguments).
inline constexpr GUID DllEntryMessageGuid = {0x020FE101, 0xB529, 0x407F, {0x86, 0xFC, 0x51, 0x54, 0xF3, 0xBE, 0x67, 0x42}};

enum DllEntryFlowEvent : unsigned short {
  FlowCreateInstance = 10,         // CreateInstance entered, after its argument checks
  FlowGetFilterClassObject = 11,   // DllGetClassObject asked for the filter's class
  FlowProcessAttached = 12,        // process attach finished, provider registered
  FlowProcessDetaching = 13,       // process detach begun
};
