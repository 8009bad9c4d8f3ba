#pragma once
/// GDI+ as the system uses it: startup and shutdown, the flat matrix functions and Matrix.
#include "gdiplus/gdiplusflat.h"
#include "gdiplus/gdiplusinit.h"
#include "gdiplus/gdiplusmatrix.h"
#include "gdiplus/gdiplustypes.h"
