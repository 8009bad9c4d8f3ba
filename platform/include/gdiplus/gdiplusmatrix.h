#pragma once
/// Gdiplus::Matrix: owner of one native matrix. Every operation returns its status; a status other
/// than Ok is also kept as the last status, which GetLastStatus reports once and then clears.
#include "gdiplus/gdiplusflat.h"

namespace Gdiplus {

class Matrix {
 public:
  /// The identity. The creation status is kept as the last status even when it is Ok.
  Matrix() { lastResult = DllExports::GdipCreateMatrix(&nativeMatrix); }
  Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
    lastResult = DllExports::GdipCreateMatrix2(m11, m12, m21, m22, dx, dy, &nativeMatrix);
  }
  ~Matrix() { DllExports::GdipDeleteMatrix(nativeMatrix); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
    return SetStatus(DllExports::GdipSetMatrixElements(nativeMatrix, m11, m12, m21, m22, dx, dy));
  }
  /// m: six REALs, written in the order m11, m12, m21, m22, dx, dy.
  Status GetElements(REAL* m) const { return SetStatus(DllExports::GdipGetMatrixElements(nativeMatrix, m)); }
  Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend) {
    return SetStatus(DllExports::GdipRotateMatrix(nativeMatrix, angle, order));
  }
  Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend) {
    return SetStatus(DllExports::GdipScaleMatrix(nativeMatrix, scaleX, scaleY, order));
  }
  Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend) {
    return SetStatus(DllExports::GdipTranslateMatrix(nativeMatrix, offsetX, offsetY, order));
  }
  Status TransformPoints(PointF* pts, INT count = 1) {
    return SetStatus(DllExports::GdipTransformMatrixPoints(nativeMatrix, pts, count));
  }
  REAL OffsetX() const {
    REAL m[6] = {};
    GetElements(m);
    return m[4];
  }
  REAL OffsetY() const {
    REAL m[6] = {};
    GetElements(m);
    return m[5];
  }
  /// A new matrix with the same elements; null when it cannot be made.
  Matrix* Clone() const {
    GpMatrix* cloned = nullptr;
    Status status = SetStatus(DllExports::GdipCloneMatrix(nativeMatrix, &cloned));
    return status == Ok ? new Matrix(cloned, Ok) : nullptr;
  }
  /// The last failing status (or the creation status), then Ok until the next failure.
  Status GetLastStatus() const {
    Status status = lastResult;
    lastResult = Ok;
    return status;
  }

 protected:
  /// Takes over a native matrix (which may be null: every operation then fails).
  Matrix(GpMatrix* native, Status status) : nativeMatrix(native), lastResult(status) {}

 private:
  Status SetStatus(Status status) const {
    if (status != Ok) lastResult = status;
    return status;
  }

  GpMatrix* nativeMatrix = nullptr;
  mutable Status lastResult = Ok;
};

}  // namespace Gdiplus
