/*
 * Gives the tests scratch directories, a reading of page orientation from an output package, and a
 * view of the files a running process holds open. TurnedOrNot builds on PagesOf and turns its
 * exceptions into text, so a test can compare one string. WaitUntilHoldsFileIn polls FilesHeldIn,
 * which reads the process's descriptor links under /proc.
 */
#include "cups_support.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "xps_fixture.h"

namespace cupstest {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = "/tmp/fdf-cups-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a directory under /tmp");
  m_path = pattern;
  // mkdtemp creates the directory with mode 0700, which would keep other users out.
  chmod(m_path.c_str(), 0755);
}

TempDir::~TempDir() {
  // FDF_KEEP_CUPS_TEST_FILES=1 keeps them for a look (the scheduler's configuration and logs).
  if (std::getenv("FDF_KEEP_CUPS_TEST_FILES")) return;
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(m_path, ec)) names.push_back(entry.path().filename().string());
  return names;
}

std::vector<PageSize> PagesOf(const fs::path& package) {
  std::vector<PageSize> pages;
  for (const auto& [name, content] : fixture::ReadZip(package)) {
    if (!name.ends_with(".fpage")) continue;
    xmlDoc* doc = xmlReadMemory(content.data(), static_cast<int>(content.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) throw std::runtime_error(name + " is not well-formed");
    xmlNode* root = xmlDocGetRootElement(doc);
    // A missing attribute counts as 0, while text that is not a number makes stod throw.
    auto number = [&](const char* attribute) {
      xmlChar* text = xmlGetProp(root, BAD_CAST attribute);
      double value = text ? std::stod(reinterpret_cast<const char*>(text)) : 0;
      xmlFree(text);
      return value;
    };
    pages.push_back({number("Width"), number("Height")});
    xmlFreeDoc(doc);
  }
  return pages;
}

std::string TurnedOrNot(const fs::path& package) {
  std::error_code ec;
  if (!fs::exists(package, ec) || fs::file_size(package, ec) == 0) return "no output";
  std::vector<PageSize> pages;
  try {
    pages = PagesOf(package);
  } catch (const std::exception& e) {
    return std::string("unreadable output: ") + e.what();
  }
  if (pages.empty()) return "no pages";
  size_t turned = 0;
  // Adds one for each page wider than it is high, so a square page counts as not turned. One such
  // page among three gives "1 of 3 pages turned".
  for (const auto& page : pages) turned += page.width > page.height;
  if (turned == pages.size()) return "turned";
  if (turned == 0) return "not turned";
  return std::to_string(turned) + " of " + std::to_string(pages.size()) + " pages turned";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FilesHeldIn(pid_t pid, const fs::path& dir) {
  std::vector<std::string> held;
  // The closing slash keeps /tmp/a from matching files in /tmp/ab.
  const std::string inside = dir.string() + "/";
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from ec, so a descriptor that closes before its link is read is skipped without
    // ending the loop.
    std::error_code link;
    std::string target = fs::read_symlink(it->path(), link).string();
    if (!link && target.starts_with(inside)) held.push_back(target);
  }
  return held;
}

bool WaitUntilHoldsFileIn(pid_t pid, const fs::path& dir, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (FilesHeldIn(pid, dir).empty()) {
    // Tested only after a look has found nothing, so even a zero timeout looks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace cupstest
