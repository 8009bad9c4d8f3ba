#include "cli/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace cli {
namespace {

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const JobFile& file, int standardStream) {
  struct stat st;
  int rc = file.path == "-" ? fstat(standardStream, &st) : stat(file.path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

/// Where a name that leads to no file yet would make one.
std::filesystem::path FutureFile(const JobFile& file) {
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(file.path, ec), ec);
  return ec ? std::filesystem::path(file.path) : path;
}

}  // namespace

std::optional<std::string> SameFileConflict(const std::vector<JobFile>& reads, const std::vector<JobFile>& writes) {
  std::vector<std::pair<const JobFile*, Identity>> read, written;
  std::vector<std::pair<const JobFile*, std::filesystem::path>> created;
  for (const auto& file : reads)
    if (auto id = IdentityOf(file, STDIN_FILENO)) read.emplace_back(&file, *id);
  for (const auto& file : writes) {
    auto id = IdentityOf(file, STDOUT_FILENO);
    if (!id) {
      if (file.path == "-") continue;
      auto path = FutureFile(file);
      for (const auto& [other, otherPath] : created)
        if (otherPath == path) return other->role + " and " + file.role + " are the same file";
      created.emplace_back(&file, path);
      continue;
    }
    for (const auto& [other, otherId] : read)
      if (otherId == *id) return other->role + " and " + file.role + " are the same file";
    for (const auto& [other, otherId] : written)
      if (otherId == *id) return other->role + " and " + file.role + " are the same file";
    written.emplace_back(&file, *id);
  }
  return std::nullopt;
}

}  // namespace cli
