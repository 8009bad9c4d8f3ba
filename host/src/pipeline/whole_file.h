#pragma once
/// Files a job reads whole before it starts: the user's print ticket, the pipeline
/// configuration. Bounded, since a name such as /dev/zero or a FIFO holds no end, and
/// cancellable while it waits for bytes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pipeline {

/// The most a file of a kind may hold: bytes, and the kind as messages name it.
struct WholeFileLimit {
  std::uint64_t bytes;
  const char* of;  ///< "a print ticket"
};

/// Thousands of filters.
inline constexpr WholeFileLimit kPipelineConfigLimit{1ull << 20, "a pipeline configuration"};

/// The file's bytes. what names the file's role in messages ("the user's print ticket"), step
/// the job's step. Raises JobError naming the file: when it cannot be opened or read, is a
/// directory, or holds more than the limit (naming it); CancelledBy when cancel (may be null)
/// is set while it is read, within a tenth of a second even while a FIFO delivers nothing.
std::string ReadWholeFile(const std::filesystem::path& path, const WholeFileLimit& limit, const std::string& what,
                          const std::string& step, const std::atomic<int>* cancel);

}  // namespace pipeline
