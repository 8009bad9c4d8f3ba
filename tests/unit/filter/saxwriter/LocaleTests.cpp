// Numbers in the turned page are read and written in the C locale whatever the process locale
// is: a process running with a decimal comma must still get "600.50", not "600,50".
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "FakeSaxAttributes.h"
#include "com/com_ptr.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace {
// A German locale (decimal comma) compiled into the build tree, since test machines often have
// no locales installed. Empty when it cannot be had.
std::string CommaLocaleName() {
  const std::filesystem::path dir = std::filesystem::path(FDF_BUILD_DIR) / "test-locales";
  const std::filesystem::path locale = dir / "de_DE.UTF-8";
  if (!std::filesystem::exists(locale / "LC_NUMERIC")) {
    std::filesystem::create_directories(dir);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + locale.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(locale / "LC_NUMERIC")) return {};
  }
  setenv("LOCPATH", dir.c_str(), 1);
  return "de_DE.UTF-8";
}

class ProcessLocale {
 public:
  explicit ProcessLocale(const std::string& name) : m_previous(std::setlocale(LC_ALL, nullptr)) {
    // The C library's locale is the one its formatting and conversion functions follow.
    m_active = std::setlocale(LC_ALL, name.c_str()) != nullptr;
  }
  ~ProcessLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
  bool IsActive() const { return m_active; }

 private:
  std::string m_previous;
  bool m_active = false;
};

TEST(FixedPageSaxHandlerLocaleTest, DecimalCommaLocaleDoesNotChangeTheNumbersOfThePage) {
  const std::string name = CommaLocaleName();
  if (name.empty()) GTEST_SKIP() << "no decimal-comma locale can be built here (localedef, de_DE)";
  ProcessLocale locale(name);
  if (!locale.IsActive()) GTEST_SKIP() << "the decimal-comma locale cannot be selected";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ("1,5", probe) << "the locale in force must really use a decimal comma";

  std::ostringstream out;
  ComPtr<FixedPageSaxHandlerBase> handler;
  handler.Attach(new FixedPageSaxHandlerBase(out, 90.0f, 1.0f));
  FakeSaxAttributes attributes{{L"Width", L"600.5"}, {L"Height", L"800.25"}, {L"ContentBox", L"0.5,0,600,800"}};
  ASSERT_EQ(S_OK, handler->startElement(L"", 0, L"FixedPage", 9, L"FixedPage", 9, &attributes));
  ASSERT_EQ(S_OK, handler->endElement(L"", 0, L"FixedPage", 9, L"FixedPage", 9));

  EXPECT_EQ(
      "<FixedPage ContentBox=\"0.25,0.50,800.00,600.00\" Height=\"600.50\" Width=\"800.25\">"
      "<Canvas RenderTransform=\"0.0000,1.0000,-1.0000,0.0000,800.2500,0.0000\"></Canvas></FixedPage>",
      out.str());
}
}  // namespace
