#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

#include "gdiplus/gdiplus.h"
#include "xps/GdiplusInit.h"
#include "xps/PageMatrix.h"

namespace {

class GdiplusFixture : public ::testing::Test {
  GdiplusInit m_gdiplus;
};

struct RotationCase {
  const char* name;
  float angle;
  float scale;
  float width;
  float height;
  const wchar_t* expected;
};

class PageRotationTable : public GdiplusFixture, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(PageRotationTable, TransformAttributeHoldsTheRotatedAndShiftedElements) {
  const RotationCase& c = GetParam();
  Gdiplus::Matrix matrix;
  PageMatrix::SetPageRotation({0, 0, c.width, c.height}, c.angle, c.scale, matrix);
  EXPECT_EQ(std::wstring(L"RenderTransform=\"") + c.expected + L"\"", PageMatrix::GetTransformAttribute(matrix));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageRotationTable,
    ::testing::Values(
        RotationCase{"NoTurnIsIdentity", 0, 1, 600, 800, L"1.0000,0.0000,0.0000,1.0000,0.0000,0.0000"},
        RotationCase{"NoTurnOfOddPageIsIdentity", 0, 1, 123.5f, 7, L"1.0000,0.0000,0.0000,1.0000,0.0000,0.0000"},
        RotationCase{"QuarterTurnShiftsByHeight", 90, 1, 600, 800, L"0.0000,1.0000,-1.0000,0.0000,800.0000,0.0000"},
        RotationCase{"HalfTurnShiftsByWidthAndHeight", 180, 1, 600, 800,
                     L"-1.0000,0.0000,0.0000,-1.0000,600.0000,800.0000"},
        RotationCase{"ThreeQuarterTurnShiftsByWidth", 270, 1, 600, 800,
                     L"0.0000,-1.0000,1.0000,0.0000,0.0000,600.0000"},
        RotationCase{"ScaleWithoutTurnNeedsNoOffset", 0, 2, 600, 800, L"2.0000,0.0000,0.0000,2.0000,0.0000,0.0000"},
        RotationCase{"ScaleAppliesBeforeTurn", 90, 2, 600, 800, L"0.0000,2.0000,-2.0000,0.0000,1600.0000,0.0000"},
        // A large page shows any residue of the quarter turn's cosine in the offsets.
        RotationCase{"LargePageLeavesNoResidueInOffsets", 90, 1, 60000, 80000,
                     L"0.0000,1.0000,-1.0000,0.0000,80000.0000,0.0000"}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });

struct ExactTurnCase {
  const char* name;
  float angle;
  float scale;
  std::array<Gdiplus::REAL, 6> elements;  // on a page 816 wide and 1056 high
};

class ExactTurnTable : public GdiplusFixture, public ::testing::WithParamInterface<ExactTurnCase> {};

// GDI+ turns in single precision and leaves cosines like -4.37e-8 where 0 belongs; the page
// matrix must not carry them, or page sizes and boxes come out a float's last bit off.
TEST_P(ExactTurnTable, TurnsByQuartersHaveExactElements) {
  const ExactTurnCase& c = GetParam();
  Gdiplus::Matrix matrix;
  PageMatrix::SetPageRotation({0, 0, 816, 1056}, c.angle, c.scale, matrix);
  std::array<Gdiplus::REAL, 6> m{};
  ASSERT_EQ(Gdiplus::Ok, matrix.GetElements(m.data()));
  EXPECT_EQ(c.elements, m);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactTurnTable,
    ::testing::Values(ExactTurnCase{"QuarterTurn", 90, 1, {0, 1, -1, 0, 1056, 0}},
                      ExactTurnCase{"HalfTurn", 180, 1, {-1, 0, 0, -1, 816, 1056}},
                      ExactTurnCase{"ThreeQuarterTurn", 270, 1, {0, -1, 1, 0, 0, 816}},
                      ExactTurnCase{"QuarterTurnBack", -90, 1, {0, -1, 1, 0, 0, 816}},
                      ExactTurnCase{"ScaledQuarterTurn", 90, 0.5f, {0, 0.5f, -0.5f, 0, 528, 0}}),
    [](const ::testing::TestParamInfo<ExactTurnCase>& info) { return std::string(info.param.name); });

TEST_F(GdiplusFixture, TurnOfNoQuarterKeepsItsSmallSine) {
  Gdiplus::Matrix matrix;
  PageMatrix::SetPageRotation({0, 0, 816, 1056}, 0.01f, 1, matrix);
  Gdiplus::REAL m[6];
  ASSERT_EQ(Gdiplus::Ok, matrix.GetElements(m));
  EXPECT_NEAR(1.745e-4f, m[1], 1e-6f);
  EXPECT_NEAR(-1.745e-4f, m[2], 1e-6f);
}

TEST_F(GdiplusFixture, QuarterTurnMapsPageBoxOntoTheExchangedBox) {
  Gdiplus::Matrix matrix;
  PageMatrix::SetPageRotation({0, 0, 600, 800}, 90, 1, matrix);
  Gdiplus::PointF corners[2] = {{0, 0}, {600, 800}};
  ASSERT_EQ(Gdiplus::Ok, matrix.TransformPoints(corners, 2));
  EXPECT_NEAR(800, std::max(corners[0].X, corners[1].X), 1e-3);
  EXPECT_NEAR(0, std::min(corners[0].X, corners[1].X), 1e-3);
  EXPECT_NEAR(600, std::max(corners[0].Y, corners[1].Y), 1e-3);
  EXPECT_NEAR(0, std::min(corners[0].Y, corners[1].Y), 1e-3);
  // (x, y) goes to (h - y, x): the old top edge becomes the right edge.
  Gdiplus::PointF topRight(600, 0);
  matrix.TransformPoints(&topRight);
  EXPECT_NEAR(800, topRight.X, 1e-3);
  EXPECT_NEAR(600, topRight.Y, 1e-3);
}

TEST_F(GdiplusFixture, SetPageRotationIgnoresThePageBoxOrigin) {
  Gdiplus::Matrix fromOrigin;
  Gdiplus::Matrix shifted;
  PageMatrix::SetPageRotation({0, 0, 600, 800}, 90, 1, fromOrigin);
  PageMatrix::SetPageRotation({50, 70, 600, 800}, 90, 1, shifted);
  EXPECT_EQ(PageMatrix::GetTransformAttribute(fromOrigin), PageMatrix::GetTransformAttribute(shifted));
}

TEST_F(GdiplusFixture, SetPageRotationReplacesWhateverTheMatrixHeld) {
  Gdiplus::Matrix matrix(3, 1, 4, 1, 5, 9);
  PageMatrix::SetPageRotation({0, 0, 600, 800}, 0, 1, matrix);
  EXPECT_EQ(L"RenderTransform=\"1.0000,0.0000,0.0000,1.0000,0.0000,0.0000\"", PageMatrix::GetTransformAttribute(matrix));
}

TEST_F(GdiplusFixture, AddMatrixOffsetMovesOnlyTheOffsets) {
  Gdiplus::Matrix matrix(1, 2, 3, 4, 5, 6);
  PageMatrix::AddMatrixOffset(10, -20, matrix);
  Gdiplus::REAL m[6];
  ASSERT_EQ(Gdiplus::Ok, matrix.GetElements(m));
  EXPECT_EQ(1, m[0]);
  EXPECT_EQ(2, m[1]);
  EXPECT_EQ(3, m[2]);
  EXPECT_EQ(4, m[3]);
  EXPECT_EQ(15, m[4]);
  EXPECT_EQ(-14, m[5]);
}

struct ThresholdCase {
  const char* name;
  float value;
  const wchar_t* expected;
};

class ZeroThresholdTable : public GdiplusFixture, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ZeroThresholdTable, TinyElementsLoseTheirSignOnlyWithinTheThreshold) {
  const ThresholdCase& c = GetParam();
  Gdiplus::Matrix matrix(c.value, 1, 1, 1, 1, c.value);
  std::wstring e = c.expected;
  EXPECT_EQ(L"RenderTransform=\"" + e + L",1.0000,1.0000,1.0000,1.0000," + e + L"\"",
            PageMatrix::GetTransformAttribute(matrix));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZeroThresholdTable,
    ::testing::Values(ThresholdCase{"NegativeZero", -0.0f, L"0.0000"},
                      ThresholdCase{"NegativeWithinThreshold", -0.000005f, L"0.0000"},
                      ThresholdCase{"NegativeAtThreshold", -0.00001f, L"0.0000"},
                      ThresholdCase{"NegativeJustBeyondThreshold", -0.00002f, L"-0.0000"},
                      ThresholdCase{"PositiveJustBeyondThreshold", 0.00002f, L"0.0000"},
                      ThresholdCase{"RoundsHalfUpInTheFourthDecimal", 1.23456f, L"1.2346"},
                      ThresholdCase{"LargeNegative", -12345.5f, L"-12345.5000"}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) { return std::string(info.param.name); });

// A matrix whose native object is missing, as after a failed creation.
class BrokenMatrix : public Gdiplus::Matrix {
 public:
  BrokenMatrix() : Gdiplus::Matrix(nullptr, Gdiplus::Ok) {}
};

TEST_F(GdiplusFixture, UnreadableMatrixRaisesLogicErrorAndKeepsTheReadStatus) {
  BrokenMatrix matrix;
  try {
    PageMatrix::GetTransformAttribute(matrix);
    FAIL() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ("Matrix.GetElements failed.", error.what());
  }
  EXPECT_EQ(Gdiplus::InvalidParameter, matrix.GetLastStatus());
}

TEST_F(GdiplusFixture, EarlierFailureStoredInTheMatrixDoesNotStopTheText) {
  Gdiplus::Matrix matrix;
  Gdiplus::PointF point;
  matrix.TransformPoints(&point, 0);  // leaves InvalidParameter as the last status
  EXPECT_EQ(L"RenderTransform=\"1.0000,0.0000,0.0000,1.0000,0.0000,0.0000\"", PageMatrix::GetTransformAttribute(matrix));
}

// Decimal comma in both the C library's and the C++ library's notion of the locale.
class CommaNumpunct : public std::numpunct<wchar_t> {
 protected:
  wchar_t do_decimal_point() const override { return L','; }
  wchar_t do_thousands_sep() const override { return L'.'; }
  std::string do_grouping() const override { return "\3"; }
};
class CommaNumpunctNarrow : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class CommaLocaleFixture : public GdiplusFixture {
 protected:
  void SetUp() override {
    m_previousC = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_ALL, name)) {
        m_cLocaleName = name;
        break;
      }
    }
    m_previousCpp = std::locale::global(
        std::locale(std::locale(std::locale::classic(), new CommaNumpunct), new CommaNumpunctNarrow));
  }
  void TearDown() override {
    std::locale::global(m_previousCpp);
    std::setlocale(LC_ALL, m_previousC.c_str());
  }
  std::string m_previousC;
  std::string m_cLocaleName;
  std::locale m_previousCpp;
};

TEST_F(CommaLocaleFixture, TransformAttributeKeepsDecimalPointUnderCommaLocale) {
  if (m_cLocaleName.empty()) std::cout << "no comma C locale installed; C++ locale checked only\n";
  Gdiplus::Matrix matrix;
  PageMatrix::SetPageRotation({0, 0, 1234.5f, 2000.25f}, 90, 1, matrix);
  EXPECT_EQ(L"RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,2000.2500,0.0000\"", PageMatrix::GetTransformAttribute(matrix));
}

}  // namespace
