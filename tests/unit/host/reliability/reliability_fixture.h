#pragma once
// A job directory, job options for the real modules, and the checks every job ends with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "com/live_objects.h"
#include "pipeline/filter_module.h"
#include "pipeline/job.h"
#include "pipeline/job_error.h"
#include "pipeline/pipeline_config.h"
#include "xps_fixture.h"

namespace reliability {
namespace fs = std::filesystem;

inline constexpr CLSID kFeedDirectionFilter = {0xEACDEE4C, 0x2721, 0x4DDE, {0xAC, 0x0F, 0xF0, 0xC6, 0xAC, 0x5B, 0xD0, 0xC6}};
inline constexpr HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

class JobTest : public testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a "/": one folder, not a folder left behind around it.
    std::string name = "fdf-reliability-" + std::to_string(getpid()) + "-" +
                       testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    m_dir = fs::temp_directory_path() / name;
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_objects = com::LiveObjectCount();
    m_strings = com::LiveStringCount();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  /// Options for the feed-direction filter alone over the job in in.xps (written from spec).
  pipeline::JobOptions Options(const fixture::JobSpec& spec) {
    fixture::WriteJob(m_dir / "in.xps", spec);
    pipeline::JobOptions options;
    options.input = m_dir / "in.xps";
    options.output = m_dir / "out.xps";
    options.configText =
        pipeline::SingleFilterConfig("FeedDirectionFilter.dll", kFeedDirectionFilter, "Feed direction filter");
    options.modulesDir = FDF_BUILD_DIR "/lib";
    // Tray 5 with the long edge first and portrait pages: every page is turned (rewritten).
    options.userTicket = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}, {"psk:PageOrientation", "psk:Portrait"}});
    options.userName = "reliability";
    return options;
  }

  /// Replaces one entry of the input job.
  void ReplaceEntry(const std::string& name, std::string content) {
    auto entries = fixture::ReadZip(m_dir / "in.xps");
    ASSERT_TRUE(entries.count(name)) << name;
    entries[name] = std::move(content);
    std::vector<std::pair<std::string, std::string>> list(entries.begin(), entries.end());
    fixture::WriteZip(m_dir / "in.xps", list);
  }

  /// Changes the CRC one entry of the input job declares, in its local and central headers, so
  /// that its content no longer matches it.
  void BreakCrc(const std::string& name) {
    std::fstream file(m_dir / "in.xps", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) {
      return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) | static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    // Local headers name the entry at 30 and hold the CRC at 14; central ones at 46 and 16.
    int changed = 0;
    for (auto [magic, nameAt, crcAt] : {std::tuple{"PK\x03\x04", 30, 14}, std::tuple{"PK\x01\x02", 46, 16}}) {
      for (size_t at = bytes.find(magic, 0, 4); at != std::string::npos; at = bytes.find(magic, at + 4, 4)) {
        if (u16(at + (nameAt == 30 ? 26 : 28)) != name.size() || bytes.compare(at + nameAt, name.size(), name) != 0) continue;
        file.seekp(static_cast<std::streamoff>(at + crcAt));
        file.put(static_cast<char>(bytes[at + crcAt] ^ 0x5A));
        ++changed;
      }
    }
    ASSERT_EQ(changed, 2) << name << " not found in the input job";
  }

  /// Everything the job made is gone and the module could unload.
  void ExpectEverythingReleased() {
    EXPECT_EQ(com::LiveObjectCount(), m_objects) << "a part, stream, document or platform object was not released";
    EXPECT_EQ(com::LiveStringCount(), m_strings) << "a system string was not freed";
    EXPECT_TRUE(pipeline::FilterModule::LastUnloaded()) << "DllCanUnloadNow did not answer S_OK";
  }

  /// Only the input is left in the job's directory.
  void ExpectNoOutput() {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_dir))
      if (entry.path().filename() != "in.xps") left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
  }

  /// Runs the job; the code it failed with (S_OK for none) and its message.
  static HRESULT Run(const pipeline::JobOptions& options, std::string* message = nullptr) {
    try {
      pipeline::RunJob(options);
    } catch (const pipeline::JobError& e) {
      if (message) *message = e.what();
      return e.Hresult();
    }
    return S_OK;
  }

  fs::path m_dir;
  long m_objects = 0;
  long m_strings = 0;
};

inline size_t PageCount(const std::map<std::string, std::string>& entries) {
  size_t pages = 0;
  for (const auto& entry : entries) pages += entry.first.ends_with(".fpage");
  return pages;
}

}  // namespace reliability
