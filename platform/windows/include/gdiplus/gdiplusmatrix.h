#pragma once
/// Windows build: Gdiplus::Matrix is the SDK's.
#include "gdiplus/gdiplus.h"
