/*
 * Checks how a filter module is found, loaded, refused and unloaded. A configured Windows file
 * name is first mapped to a file in the module directory; loading then needs a real shared object
 * that exports a class factory, and failures surface as JobError. The unloading test holds a
 * filter beyond its module handle to show that live objects decide when the library may go.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "pipeline/filter_module.h"
#include "pipeline/job_error.h"

using namespace pipeline;
namespace fs = std::filesystem;

namespace {

// The name depends on the process id alone, so two of these alive in one process would share a
// directory and the first destroyed would empty it for both. Keep one per test.
class TempDir {
 public:
  TempDir() : m_path(fs::temp_directory_path() / ("fdf-modules-" + std::to_string(::getpid()))) { fs::create_directories(m_path); }
  ~TempDir() { fs::remove_all(m_path); }
  const fs::path& Path() const { return m_path; }
  void Touch(const std::string& name, const std::string& content = "not a module") const {
    std::ofstream(m_path / name) << content;
  }

 private:
  fs::path m_path;
};

}  // namespace

TEST(ResolveModulePath, AWindowsModuleNameFindsTheSharedObjectOfTheSameName) {
  TempDir dir;
  dir.Touch("FeedDirectionFilter.so");
  EXPECT_EQ(ResolveModulePath("FeedDirectionFilter.dll", dir.Path()), dir.Path() / "FeedDirectionFilter.so");
  // With both files present the exact name wins, so the order of these steps matters: the .so had
  // to be checked before the .dll existed.
  dir.Touch("FeedDirectionFilter.dll");
  EXPECT_EQ(ResolveModulePath("FeedDirectionFilter.dll", dir.Path()), dir.Path() / "FeedDirectionFilter.dll");
  dir.Touch("libOther.so");
  EXPECT_EQ(ResolveModulePath("Other.dll", dir.Path()), dir.Path() / "libOther.so");
}

TEST(FilterModule, AMissingModuleIsRefusedNamingItsPath) {
  TempDir dir;
  try {
    FilterModule::Load(dir.Path() / "Missing.so");
    FAIL();
  } catch (const JobError& e) {
    EXPECT_EQ(e.Hresult(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(e.Detail().find("Missing.so"), std::string::npos);
  }
}

TEST(FilterModule, AFileThatIsNoSharedObjectIsRefused) {
  TempDir dir;
  dir.Touch("Broken.so");
  EXPECT_THROW(FilterModule::Load(dir.Path() / "Broken.so"), JobError);
}

TEST(FilterModule, ALibraryWithoutDllGetClassObjectIsRefused) {
  // The platform library is a real shared object that exports no class factory.
  try {
    FilterModule::Load(FDF_BUILD_DIR "/lib/libwinplatform.so");
    FAIL();
  } catch (const JobError& e) {
    EXPECT_EQ(e.Hresult(), E_NOINTERFACE);
    EXPECT_NE(e.Detail().find("DllGetClassObject"), std::string::npos);
  }
}

TEST(FilterModule, IsUnloadedOnlyOnceTheModuleSaysItCanBe) {
  const fs::path module = FDF_BUILD_DIR "/lib/FeedDirectionFilter.so";
  if (!fs::exists(module)) GTEST_SKIP() << "the filter module is not built";
  const CLSID clsid = {0xEACDEE4C, 0x2721, 0x4DDE, {0xAC, 0x0F, 0xF0, 0xC6, 0xAC, 0x5B, 0xD0, 0xC6}};
  // Declared outside the block so that the filter outlives the loaded handle.
  ComPtr<IPrintPipelineFilter> filter;
  {
    auto loaded = FilterModule::Load(module);
    filter = loaded->CreateFilter(clsid, "feed direction");
    ASSERT_TRUE(filter);
  }
  // A live filter object keeps its module in memory.
  EXPECT_FALSE(FilterModule::LastUnloaded());
  filter.Reset();
  {
    auto loaded = FilterModule::Load(module);
    // The failed creation leaves no object behind, so nothing holds the module when this second
    // handle goes.
    EXPECT_THROW(loaded->CreateFilter(CLSID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, "unknown class"), JobError);
  }
  EXPECT_TRUE(FilterModule::LastUnloaded());
}
