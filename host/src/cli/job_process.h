#pragma once
#include <array>

namespace cli {

/// Which of the standard descriptors 0, 1 and 2 the process was started without.
struct ClosedStandardDescriptors {
  std::array<bool, 3> closed{};
  bool Output() const { return closed[1]; }
};

/// Settings of the process that runs a job, made at the start of main before any thread:
/// - Descriptors 0, 1 and 2 that are closed are opened on /dev/null: else the first file the
///   job opens takes the number, and what is meant for standard output (the package) is
///   written into it. The caller refuses to write standard output that was closed.
/// - SIGXFSZ is ignored: a file size limit (ulimit -f) is a write that fails with EFBIG and
///   is reported, not a death without a word.
/// - TZ names the local zone when unset: libzip converts every entry's time with mktime, which
///   looks at /etc/localtime once more on each call while TZ is unset (a file lookup per entry
///   in a job of 200,000 parts); no time changes.
/// - One malloc arena for all threads: a job's structure is built on the filter's thread and
///   the archive written on the main one, and memory freed in one thread's arena is not reused
///   by another's, so each arena reached its own peak (a fifth more memory for many pages, at
///   no measurable cost in time: the job's threads allocate little beside the filter's).
ClosedStandardDescriptors PrepareJobProcess();

}  // namespace cli
