// The order of the page's attribute table: UTF-16 code units, whatever the width of wchar_t.
#include <gtest/gtest.h>

#include <string>

#include "xps/Utf16CodeUnitLess.h"

namespace {

struct OrderCase {
  const char* fault;  // what a wrong order would do
  std::wstring left;
  std::wstring right;
  bool less;
};

TEST(Utf16CodeUnitLessTest, OrdersAsUtf16CodeUnits) {
  const OrderCase cases[] = {
      {"pair after the top of the plane", {0x10400}, {0xFF41}, true},
      {"top of the plane before a pair", {0xFF41}, {0x10400}, false},
      {"pair before the lower plane", {0xD7FF}, {0x10000}, true},
      {"pairs with one high half misordered by their low half", {0x10000}, {0x103FF}, true},
      {"pairs misordered by their high half", {0x10400}, {0x103FF}, false},
      {"lone high half after the pair it begins", {0xD801}, {0x10400}, true},
      {"prefix after the longer text", L"Width", L"WidthX", true},
      {"longer text before its prefix", L"WidthX", L"Width", false},
      {"text before itself", L"Height", L"Height", false},
      {"lower case before upper case", L"Width", L"width", true},
  };
  const Utf16CodeUnitLess less;
  for (const OrderCase& c : cases) EXPECT_EQ(c.less, less(c.left, c.right)) << c.fault;
}

}  // namespace
