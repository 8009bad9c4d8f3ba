#pragma once
/// No file the job reads may be one it writes: a trace written over the ticket, or an output
/// over the input, destroys what the job was to read.
#include <optional>
#include <string>
#include <vector>

namespace cli {

/// A file of the job, by its role on the command line.
struct JobFile {
  std::string role;  ///< "INPUT", "OUTPUT", "the --ticket FILE", "the module /x/Y.so"
  std::string path;  ///< "-": standard input for a file read, standard output for a file written
};

/// The first file written that is also a file read, or another file written, as a usage
/// error: "the --ticket FILE and the --trace FILE are the same file". Files are compared as
/// files (device and inode), whatever names or links lead to them; names that lead to no file
/// yet, by the file they would make.
std::optional<std::string> SameFileConflict(const std::vector<JobFile>& reads, const std::vector<JobFile>& writes);

}  // namespace cli
