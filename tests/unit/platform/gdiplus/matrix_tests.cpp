#include <gtest/gtest.h>

#include <array>

#include "gdiplus/gdiplus.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

using Elements = std::array<REAL, 6>;

Elements ElementsOf(const Matrix& matrix) {
  Elements m{};
  EXPECT_EQ(Ok, matrix.GetElements(m.data()));
  return m;
}

void ExpectElementsNear(const Elements& expected, const Elements& actual) {
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(expected[i], actual[i], 1e-5f) << "element " << i;
}

TEST(GdiplusMatrix, NewMatrixIsIdentityAndReportsItsCreationStatus) {
  Matrix matrix;
  EXPECT_EQ(Ok, matrix.GetLastStatus());
  EXPECT_EQ((Elements{1, 0, 0, 1, 0, 0}), ElementsOf(matrix));
}

TEST(GdiplusMatrix, SetElementsReplacesAllSixInOrder) {
  Matrix matrix;
  ASSERT_EQ(Ok, matrix.SetElements(1.5f, -2, 3, 4.25f, 5, -6));
  EXPECT_EQ((Elements{1.5f, -2, 3, 4.25f, 5, -6}), ElementsOf(matrix));
}

TEST(GdiplusMatrix, QuarterTurnHasCosSinMinusSinCosWithTheResidueOfSinglePrecision) {
  Matrix matrix;
  ASSERT_EQ(Ok, matrix.Rotate(90));
  Elements m = ElementsOf(matrix);
  ExpectElementsNear({0, 1, -1, 0, 0, 0}, m);
  // Turned in REAL, as GDI+ turns: the cosine of the float nearest to pi/2, not 0, so that the
  // code above sees here what it sees on Windows.
  EXPECT_FLOAT_EQ(-4.371139e-8f, m[0]);
  EXPECT_FLOAT_EQ(-4.371139e-8f, m[3]);
  EXPECT_EQ(1.0f, m[1]);
}

TEST(GdiplusMatrix, PositiveAngleTurnsClockwiseWithYAxisDown) {
  Matrix matrix;
  matrix.Rotate(90);
  PointF point(10, 0);  // on the x axis: a clockwise quarter turn (y down) sends it to +y
  ASSERT_EQ(Ok, matrix.TransformPoints(&point));
  EXPECT_NEAR(0, point.X, 1e-5f);
  EXPECT_NEAR(10, point.Y, 1e-5f);
}

TEST(GdiplusMatrix, PrependedScaleIsAppliedToThePointBeforeTheExistingTranslation) {
  Matrix matrix(1, 0, 0, 1, 100, 200);
  ASSERT_EQ(Ok, matrix.Scale(2, 3, MatrixOrderPrepend));
  PointF point(1, 1);
  matrix.TransformPoints(&point);
  EXPECT_FLOAT_EQ(102, point.X);
  EXPECT_FLOAT_EQ(203, point.Y);
}

TEST(GdiplusMatrix, AppendedScaleIsAppliedAfterTheExistingTranslation) {
  Matrix matrix(1, 0, 0, 1, 100, 200);
  ASSERT_EQ(Ok, matrix.Scale(2, 3, MatrixOrderAppend));
  PointF point(1, 1);
  matrix.TransformPoints(&point);
  EXPECT_FLOAT_EQ(202, point.X);
  EXPECT_FLOAT_EQ(603, point.Y);
}

TEST(GdiplusMatrix, PrependedRotationTurnsThePointBeforeTheExistingTransform) {
  Matrix matrix(1, 0, 0, 1, 5, 7);
  matrix.Rotate(90, MatrixOrderPrepend);
  PointF point(2, 3);  // turned to (-3, 2), then moved by (5, 7)
  matrix.TransformPoints(&point);
  EXPECT_NEAR(2, point.X, 1e-5f);
  EXPECT_NEAR(9, point.Y, 1e-5f);
}

TEST(GdiplusMatrix, TransformPointsMapsEveryPointOfTheArray) {
  Matrix matrix(2, 0, 0, 3, 1, 1);
  PointF points[3] = {{0, 0}, {1, 0}, {0, 1}};
  ASSERT_EQ(Ok, matrix.TransformPoints(points, 3));
  EXPECT_FLOAT_EQ(1, points[0].X);
  EXPECT_FLOAT_EQ(1, points[0].Y);
  EXPECT_FLOAT_EQ(3, points[1].X);
  EXPECT_FLOAT_EQ(1, points[1].Y);
  EXPECT_FLOAT_EQ(1, points[2].X);
  EXPECT_FLOAT_EQ(4, points[2].Y);
}

TEST(GdiplusMatrix, FailedOperationKeepsItsStatusUntilReadOnce) {
  Matrix matrix;
  matrix.GetLastStatus();
  PointF point(4, 5);
  EXPECT_EQ(InvalidParameter, matrix.TransformPoints(&point, 0));
  EXPECT_EQ(Ok, matrix.Rotate(10));  // a success does not overwrite the stored failure
  EXPECT_EQ(InvalidParameter, matrix.GetLastStatus());
  EXPECT_EQ(Ok, matrix.GetLastStatus());
  EXPECT_FLOAT_EQ(4, point.X);  // untouched by the failed call
}

TEST(GdiplusFlat, NullArgumentsAndBadOrdersAreInvalidParameter) {
  GpMatrix* matrix = nullptr;
  ASSERT_EQ(Ok, GdipCreateMatrix(&matrix));
  REAL out[6];
  PointF point;
  EXPECT_EQ(InvalidParameter, GdipCreateMatrix(nullptr));
  EXPECT_EQ(InvalidParameter, GdipGetMatrixElements(nullptr, out));
  EXPECT_EQ(InvalidParameter, GdipGetMatrixElements(matrix, nullptr));
  EXPECT_EQ(InvalidParameter, GdipSetMatrixElements(nullptr, 1, 0, 0, 1, 0, 0));
  EXPECT_EQ(InvalidParameter, GdipRotateMatrix(nullptr, 90, MatrixOrderPrepend));
  EXPECT_EQ(InvalidParameter, GdipScaleMatrix(matrix, 2, 2, static_cast<MatrixOrder>(7)));
  EXPECT_EQ(InvalidParameter, GdipTransformMatrixPoints(matrix, nullptr, 1));
  EXPECT_EQ(InvalidParameter, GdipTransformMatrixPoints(matrix, &point, -1));
  EXPECT_EQ(InvalidParameter, GdipDeleteMatrix(nullptr));
  EXPECT_EQ(Ok, GdipGetMatrixElements(matrix, out));
  EXPECT_EQ(1, out[0]);  // the bad order changed nothing
  EXPECT_EQ(Ok, GdipDeleteMatrix(matrix));
}

TEST(GdiplusFlat, CloneIsIndependentOfItsSource) {
  GpMatrix* source = nullptr;
  GpMatrix* clone = nullptr;
  ASSERT_EQ(Ok, GdipCreateMatrix2(1, 2, 3, 4, 5, 6, &source));
  ASSERT_EQ(Ok, GdipCloneMatrix(source, &clone));
  GdipTranslateMatrix(source, 10, 10, MatrixOrderAppend);
  REAL out[6];
  GdipGetMatrixElements(clone, out);
  EXPECT_EQ((Elements{1, 2, 3, 4, 5, 6}), (Elements{out[0], out[1], out[2], out[3], out[4], out[5]}));
  GdipDeleteMatrix(source);
  GdipDeleteMatrix(clone);
}

}  // namespace
