// A turned page's BleedBox and ContentBox through the real host, checked on the renderings: what
// lies inside the output's box is what lay inside the input's box, turned.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "host_harness.h"

using namespace harness;

namespace {

constexpr double kUnitsPerPixel = 4;  // the renderings are at 24 dpi, page units are 1/96 inch
constexpr int kCell = 48;             // page units: 12 pixels, so that cell edges fall on pixels

// A page tiled with cells of distinct colours, so that a box placed anywhere else on the page
// shows other colours.
std::string TiledPage(int width, int height, const std::string& boxAttribute) {
  std::string markup = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" +
                       std::to_string(width) + "\" Height=\"" + std::to_string(height) + "\" " + boxAttribute + ">";
  for (int row = 0; row * kCell < height; ++row) {
    for (int column = 0; column * kCell < width; ++column) {
      char fill[16];
      std::snprintf(fill, sizeof fill, "#FF%02X%02X%02X", (column * 47) % 256, (row * 29) % 256, ((row + 3) * (column + 5) * 13) % 256);
      const int x0 = column * kCell, y0 = row * kCell, x1 = x0 + kCell, y1 = y0 + kCell;
      markup += "<Path Data=\"M " + std::to_string(x0) + "," + std::to_string(y0) + " L " + std::to_string(x1) + "," +
                std::to_string(y0) + " " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x0) + "," +
                std::to_string(y1) + " Z\" Fill=\"" + fill + "\"/>";
    }
  }
  return markup + "</FixedPage>";
}

// x, y, width and height of the named box in a page's markup; fails the test when it is not
// there.
std::array<double, 4> BoxOf(const std::string& page, const std::string& name) {
  std::array<double, 4> box{};
  const auto start = page.find(" " + name + "=\"");
  EXPECT_NE(start, std::string::npos) << name << " is missing: " << page.substr(0, 300);
  if (start == std::string::npos) return box;
  EXPECT_EQ(4, std::sscanf(page.c_str() + start + name.size() + 3, "%lf,%lf,%lf,%lf", &box[0], &box[1], &box[2], &box[3]))
      << page.substr(start, 80);
  return box;
}

// The whole pixels inside the box: its edges rounded inwards, so that a box edge that cuts a
// pixel row of the input cuts the matching column of the output the same way.
raster::Image Inside(const raster::Image& page, const std::array<double, 4>& box) {
  const auto from = [](double units) { return static_cast<int>(std::ceil(units / kUnitsPerPixel)); };
  const auto to = [](double units) { return static_cast<int>(std::floor(units / kUnitsPerPixel)); };
  return raster::Crop(page, from(box[0]), from(box[1]), to(box[0] + box[2]), to(box[1] + box[3]));
}

struct TurnedBoxCase {
  const char* name;
  int width;  // the page's, before the turn
  int height;
  const char* attribute;
  const char* value;
};

class TurnedBox : public ::testing::TestWithParam<TurnedBoxCase> {};

TEST_P(TurnedBox, RegionInsideTheOutputBoxIsTheInputBoxRegionTurned) {
  const TurnedBoxCase& c = GetParam();
  Scratch scratch;
  fixture::JobSpec spec;
  spec.pagesPerDocument = 1;
  spec.width = c.width;
  spec.height = c.height;
  spec.pageMarkup[1] = TiledPage(c.width, c.height, std::string(c.attribute) + "=\"" + c.value + "\"");
  fixture::WriteJob(scratch / "in.xps", spec);
  const auto result = Host({"--input-bin", "Tray5", (scratch / "in.xps").string(), (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ASSERT_NE(result.err.find("1 rewritten"), std::string::npos) << result.err;

  const auto inputBox = BoxOf(spec.pageMarkup[1], c.attribute);
  const auto outputBox = BoxOf(fixture::ReadZip(scratch / "out.xps").at("Documents/1/Pages/1.fpage"), c.attribute);
  const auto before = RenderWithMutool(scratch / "in.xps", scratch.Dir());
  const auto after = RenderWithMutool(scratch / "out.xps", scratch.Dir());
  ASSERT_EQ(1u, before.size());
  ASSERT_EQ(1u, after.size());
  const raster::Image expected = raster::TurnClockwise(Inside(before[0], inputBox));
  const raster::Image got = Inside(after[0], outputBox);
  ASSERT_GT(got.width, 0);
  ASSERT_GT(got.height, 0);
  const auto difference = raster::Compare(expected, got);
  EXPECT_TRUE(raster::Close(difference)) << raster::Describe(difference) << "; output box " << outputBox[0] << ","
                                         << outputBox[1] << "," << outputBox[2] << "," << outputBox[3];
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TurnedBox,
    ::testing::Values(TurnedBoxCase{"PortraitContentBoxWithUnequalMargins", 816, 1056, "ContentBox", "141,160,535,396"},
                      TurnedBoxCase{"PortraitContentBoxOnTheRightAndBottomEdges", 816, 1056, "ContentBox", "416,756,400,300"},
                      TurnedBoxCase{"PortraitContentBoxAsWideAsThePage", 816, 1056, "ContentBox", "0,100,816,800"},
                      TurnedBoxCase{"LandscapeContentBoxWithUnequalMargins", 1056, 816, "ContentBox", "100,50,800,600"},
                      TurnedBoxCase{"LandscapeBleedBoxWithNegativeOrigin", 1056, 816, "BleedBox", "-12,-8,1090,834"}),
    [](const ::testing::TestParamInfo<TurnedBoxCase>& info) { return std::string(info.param.name); });

}  // namespace
