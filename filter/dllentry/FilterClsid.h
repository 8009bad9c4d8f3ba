#pragma once
// The class identifier of the filter, as a driver's filter pipeline configuration names it.
#include "com/guid.h"

FDF_DEFINE_CLSID(FeedDirectionFilter, 0xEACDEE4C, 0x2721, 0x4DDE, 0xAC, 0x0F, 0xF0, 0xC6, 0xAC, 0x5B, 0xD0, 0xC6);
inline constexpr char kFeedDirectionFilterClsidText[] = "{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}";
