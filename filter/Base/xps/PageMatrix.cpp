#include "xps/PageMatrix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "utility/NumberText.h"

using Gdiplus::REAL;

namespace {

// Within this fraction of the scale, a linear element is taken for 0 or for plus or minus the
// scale with the residue that single precision leaves in a turn by quarters (GDI+ computes
// cos 90 as about -4.37e-8).
constexpr REAL kTurnResidue = 1e-6f;

// Makes those elements exact, so that a turn by quarters maps whole numbers to whole numbers
// and a page's offsets and boxes come out alike whatever precision the platform turns in.
void DropTurnResidues(REAL scale, Gdiplus::Matrix& matrix) {
  REAL m[6] = {};
  if (matrix.GetElements(m) != Gdiplus::Ok) return;
  const REAL size = std::fabs(scale);
  const REAL residue = size * kTurnResidue;
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    REAL exact = m[i];
    if (std::fabs(m[i]) <= residue) {
      exact = 0.0f;
    } else if (std::fabs(std::fabs(m[i]) - size) <= residue) {
      exact = std::copysign(size, m[i]);
    }
    changed = changed || exact != m[i];
    m[i] = exact;
  }
  if (changed) matrix.SetElements(m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace

void PageMatrix::SetPageRotation(const PageBox& pageBox, REAL angle, REAL scale, Gdiplus::Matrix& matrix) {
  const REAL width = pageBox[2];
  const REAL height = pageBox[3];

  matrix.SetElements(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  matrix.Rotate(angle, Gdiplus::MatrixOrderPrepend);
  matrix.Scale(scale, scale, Gdiplus::MatrixOrderPrepend);
  DropTurnResidues(scale, matrix);

  Gdiplus::PointF corners[4] = {{0.0f, 0.0f}, {width, 0.0f}, {0.0f, height}, {width, height}};
  matrix.TransformPoints(corners, 4);

  REAL minX = corners[0].X;
  REAL minY = corners[0].Y;
  for (const Gdiplus::PointF& corner : corners) {
    minX = std::min(minX, corner.X);
    minY = std::min(minY, corner.Y);
  }
  AddMatrixOffset(-minX, -minY, matrix);
}

void PageMatrix::AddMatrixOffset(REAL dx, REAL dy, Gdiplus::Matrix& matrix) {
  REAL m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  matrix.GetElements(m);
  matrix.SetElements(m[0], m[1], m[2], m[3], m[4] + dx, m[5] + dy);
}

std::wstring PageMatrix::GetTransformAttribute(const Gdiplus::Matrix& matrix) {
  REAL m[6] = {};
  if (matrix.GetElements(m) != Gdiplus::Ok) throw std::logic_error("Matrix.GetElements failed.");

  std::wstring text = L"RenderTransform=\"";
  for (int i = 0; i < 6; ++i) {
    // Sine and cosine of quarter turns leave tiny residues, and -0 would print a sign.
    REAL value = std::fabs(m[i]) <= 0.00001f ? 0.0f : m[i];
    if (i > 0) text += L',';
    NumberText::AppendFixed(text, value, 4);
  }
  text += L'"';
  return text;
}
