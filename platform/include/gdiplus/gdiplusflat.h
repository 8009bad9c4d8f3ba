#pragma once
/// The GDI+ flat matrix functions. A matrix holds the affine transform (m11, m12, m21, m22, dx, dy)
/// in 32-bit floats, mapping (x, y) to (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy).
/// A null matrix or output pointer, a point count below 1 or an unknown order is InvalidParameter.
#include "gdiplus/gdiplustypes.h"

namespace Gdiplus {
namespace DllExports {
extern "C" {

/// A new identity matrix.
GpStatus WINAPI GdipCreateMatrix(GpMatrix** matrix);
/// A new matrix with the given elements.
GpStatus WINAPI GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix);
GpStatus WINAPI GdipCloneMatrix(GpMatrix* matrix, GpMatrix** cloneMatrix);
GpStatus WINAPI GdipDeleteMatrix(GpMatrix* matrix);
GpStatus WINAPI GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
/// Writes the six elements in the order m11, m12, m21, m22, dx, dy.
GpStatus WINAPI GdipGetMatrixElements(const GpMatrix* matrix, REAL* matrixOut);
/// Rotation by angle degrees: (cos, sin, -sin, cos, 0, 0).
GpStatus WINAPI GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order);
GpStatus WINAPI GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order);
GpStatus WINAPI GdipTranslateMatrix(GpMatrix* matrix, REAL offsetX, REAL offsetY, GpMatrixOrder order);
/// Replaces each of the count points by its image.
GpStatus WINAPI GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count);

}  // extern "C"
}  // namespace DllExports
}  // namespace Gdiplus
