#pragma once
/// GDI+ basic types: the status codes, real numbers, points and the matrix order.
#include "com/wintypes.h"

namespace Gdiplus {

using REAL = float;

/// The status every GDI+ operation returns; Ok (0) is success.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
using GpStatus = Status;

/// Prepend: the new operation is applied to a point before the existing transform.
/// Append: after it.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
using GpMatrixOrder = MatrixOrder;

struct PointF {
  REAL X = 0.0f;
  REAL Y = 0.0f;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};
using GpPointF = PointF;

/// Opaque native matrix object behind the flat functions.
class GpMatrix;

}  // namespace Gdiplus
