#pragma once
/// What the job reads as its input package: INPUT itself when it is a file; standard input
/// ("-"), a FIFO or a process substitution read once into an unnamed temporary file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "pipeline/input_spool.h"
#include "pipeline/job_error.h"

namespace cli {

class InputSource {
 public:
  /// Raises JobError for a directory, or when spooling fails or passes spoolLimit bytes;
  /// CancelledBy when cancel is set while the input is read. A name that leads to nothing is
  /// left to the job, which says it cannot open it.
  InputSource(const std::string& input, std::uint64_t spoolLimit, const std::atomic<int>* cancel);

  /// The file the job opens.
  const std::filesystem::path& Path() const { return m_path; }
  /// The bytes spent spooling it (0 for a file read in place).
  std::uint64_t Spooled() const { return m_spool ? m_spool->Size() : 0; }

  /// The error with the spooled file's name replaced by what the user named ("standard
  /// input", the FIFO).
  pipeline::JobError InUsersTerms(const pipeline::JobError& error) const;

 private:
  std::string m_name;
  std::filesystem::path m_path;
  std::unique_ptr<pipeline::SpooledInput> m_spool;
};

}  // namespace cli
