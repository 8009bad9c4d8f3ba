// GDI+ flat matrix functions: 2-D affine arithmetic in 32-bit floats.
#include <cmath>
#include <new>

#include "gdiplus/gdiplusflat.h"

namespace Gdiplus {

class GpMatrix {
 public:
  REAL m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

namespace {

// Row-vector convention: a point p maps to p * M. Returns first * second, the transform that
// applies first, then second.
void Multiply(const REAL (&a)[6], const REAL (&b)[6], REAL (&out)[6]) {
  REAL r[6];
  r[0] = a[0] * b[0] + a[1] * b[2];
  r[1] = a[0] * b[1] + a[1] * b[3];
  r[2] = a[2] * b[0] + a[3] * b[2];
  r[3] = a[2] * b[1] + a[3] * b[3];
  r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
  for (int i = 0; i < 6; ++i) out[i] = r[i];
}

GpStatus Combine(GpMatrix* matrix, const REAL (&op)[6], GpMatrixOrder order) {
  if (!matrix) return InvalidParameter;
  if (order == MatrixOrderPrepend) {
    Multiply(op, matrix->m, matrix->m);
  } else if (order == MatrixOrderAppend) {
    Multiply(matrix->m, op, matrix->m);
  } else {
    return InvalidParameter;
  }
  return Ok;
}

}  // namespace

namespace DllExports {

GpStatus WINAPI GdipCreateMatrix(GpMatrix** matrix) {
  if (!matrix) return InvalidParameter;
  *matrix = new (std::nothrow) GpMatrix;
  return *matrix ? Ok : OutOfMemory;
}

GpStatus WINAPI GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  GpStatus status = GdipCreateMatrix(matrix);
  if (status != Ok) return status;
  return GdipSetMatrixElements(*matrix, m11, m12, m21, m22, dx, dy);
}

GpStatus WINAPI GdipCloneMatrix(GpMatrix* matrix, GpMatrix** cloneMatrix) {
  if (!matrix || !cloneMatrix) return InvalidParameter;
  *cloneMatrix = new (std::nothrow) GpMatrix(*matrix);
  return *cloneMatrix ? Ok : OutOfMemory;
}

GpStatus WINAPI GdipDeleteMatrix(GpMatrix* matrix) {
  if (!matrix) return InvalidParameter;
  delete matrix;
  return Ok;
}

GpStatus WINAPI GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  if (!matrix) return InvalidParameter;
  matrix->m[0] = m11;
  matrix->m[1] = m12;
  matrix->m[2] = m21;
  matrix->m[3] = m22;
  matrix->m[4] = dx;
  matrix->m[5] = dy;
  return Ok;
}

GpStatus WINAPI GdipGetMatrixElements(const GpMatrix* matrix, REAL* matrixOut) {
  if (!matrix || !matrixOut) return InvalidParameter;
  for (int i = 0; i < 6; ++i) matrixOut[i] = matrix->m[i];
  return Ok;
}

GpStatus WINAPI GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order) {
  // In single precision throughout, as GDI+ computes it: a quarter turn leaves a cosine of
  // about -4.37e-8 (the cosine of the float nearest to pi/2), not an exact 0.
  const REAL radians = angle * (3.14159265358979323846f / 180.0f);
  const REAL c = std::cos(radians);
  const REAL s = std::sin(radians);
  const REAL rotation[6] = {c, s, -s, c, 0.0f, 0.0f};
  return Combine(matrix, rotation, order);
}

GpStatus WINAPI GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order) {
  const REAL scaling[6] = {scaleX, 0.0f, 0.0f, scaleY, 0.0f, 0.0f};
  return Combine(matrix, scaling, order);
}

GpStatus WINAPI GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY, GpMatrixOrder order) {
  const REAL translation[6] = {1.0f, 0.0f, 0.0f, 1.0f, offsetX, offsetY};
  return Combine(matrix, translation, order);
}

GpStatus WINAPI GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count) {
  if (!matrix || !pts || count <= 0) return InvalidParameter;
  const REAL* m = matrix->m;
  for (INT i = 0; i < count; ++i) {
    const REAL x = pts[i].X;
    const REAL y = pts[i].Y;
    pts[i].X = x * m[0] + y * m[2] + m[4];
    pts[i].Y = x * m[1] + y * m[3] + m[5];
  }
  return Ok;
}

}  // namespace DllExports
}  // namespace Gdiplus
