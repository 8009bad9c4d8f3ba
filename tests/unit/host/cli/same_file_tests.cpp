#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/same_file.h"

using cli::JobFile;
using cli::SameFileConflict;

namespace {

namespace fs = std::filesystem;

class SameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("fdf-same-file-" + std::to_string(getpid()));
    fs::create_directories(m_dir);
    for (const char* name : {"in.xps", "t.xml", "p.xml", "Filter.so"}) std::ofstream(m_dir / name) << name;
    fs::create_hard_link(m_dir / "p.xml", m_dir / "p-link.xml");
    fs::create_symlink(m_dir / "Filter.so", m_dir / "Filter-link.so");
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const char* name) const { return (m_dir / name).string(); }

  std::vector<JobFile> Reads() const {
    return {{"INPUT", Path("in.xps")}, {"the --ticket FILE", Path("t.xml")}, {"the --pipeline FILE", Path("p.xml")},
            {"the module Filter.so", Path("Filter.so")}};
  }

  fs::path m_dir;
};

}  // namespace

// Each of these ran: the trace emptied the input, or wrote its lines over the ticket.
TEST_F(SameFile, AFileWrittenThatIsAFileReadIsAConflictWhateverNameLeadsToIt) {
  struct Case {
    std::vector<JobFile> writes;
    const char* conflict;
  };
  for (const Case& c : std::vector<Case>{
           {{{"OUTPUT", Path("out.xps")}, {"the --trace FILE", Path("in.xps")}}, "INPUT and the --trace FILE are the same file"},
           {{{"OUTPUT", Path("out.xps")}, {"the --trace FILE", Path("t.xml")}},
            "the --ticket FILE and the --trace FILE are the same file"},
           {{{"OUTPUT", Path("p-link.xml")}}, "the --pipeline FILE and OUTPUT are the same file"},
           {{{"OUTPUT", Path("Filter-link.so")}}, "the module Filter.so and OUTPUT are the same file"},
           {{{"OUTPUT", Path("in.xps")}}, "INPUT and OUTPUT are the same file"},
           {{{"OUTPUT", Path("new.xps")}, {"the --trace FILE", Path("./new.xps")}},
            "OUTPUT and the --trace FILE are the same file"},  // neither exists yet
           {{{"OUTPUT", Path("new.xps")}, {"the --trace FILE", Path("new.log")}}, nullptr},
       }) {
    auto conflict = SameFileConflict(Reads(), c.writes);
    if (!c.conflict) {
      EXPECT_FALSE(conflict) << *conflict;
      continue;
    }
    ASSERT_TRUE(conflict) << c.conflict;
    EXPECT_EQ(*conflict, c.conflict);
  }
}

TEST_F(SameFile, TwoFilesWrittenThatAreOneFileAreAConflict) {
  std::ofstream(m_dir / "out.xps") << "old output";
  auto conflict = SameFileConflict(Reads(), {{"OUTPUT", Path("out.xps")}, {"the --trace FILE", Path("out.xps")}});
  ASSERT_TRUE(conflict);
  EXPECT_EQ(*conflict, "OUTPUT and the --trace FILE are the same file");
}
