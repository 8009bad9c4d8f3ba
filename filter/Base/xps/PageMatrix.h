#pragma once
// The page transform: builds the matrix that turns and scales a fixed page, and writes it as the
// RenderTransform attribute of the canvas that wraps the page's content.
#include <array>
#include <string>

#include "gdiplus/gdiplus.h"

class PageMatrix {
 public:
  /// The page box as left, top, right, bottom; only the width (third) and height (fourth) are used.
  using PageBox = std::array<Gdiplus::REAL, 4>;

  /// Makes matrix scale a point by scale, turn it by angle degrees (clockwise, y axis down) about
  /// the origin, and move the turned page so that it lies in x >= 0, y >= 0 touching both axes.
  /// A quarter, half or three-quarter turn (either way) is exact: its elements are 0 and +-scale.
  /// Failures of the matrix operations are only kept as the matrix's last status.
  static void SetPageRotation(const PageBox& pageBox, Gdiplus::REAL angle, Gdiplus::REAL scale,
                              Gdiplus::Matrix& matrix);

  /// Adds dx and dy to the matrix's offsets: a translation after the existing transform.
  static void AddMatrixOffset(Gdiplus::REAL dx, Gdiplus::REAL dy, Gdiplus::Matrix& matrix);

  /// RenderTransform="m11,m12,m21,m22,dx,dy" with four decimals in the C locale; elements within
  /// 1e-5 of zero are written as 0.0000. Raises std::logic_error ("Matrix.GetElements failed.")
  /// when the elements cannot be read, leaving that status as the matrix's last status.
  static std::wstring GetTransformAttribute(const Gdiplus::Matrix& matrix);
};
