#pragma once

namespace cli {

/// Settings of the process that runs a job, made at the start of main before any thread:
/// - TZ names the local zone when unset: libzip converts every entry's time with mktime, which
///   looks at /etc/localtime once more on each call while TZ is unset (a file lookup per entry
///   in a job of 200,000 parts); no time changes.
/// - One malloc arena for all threads: a job's structure is built on the filter's thread and
///   the archive written on the main one, and memory freed in one thread's arena is not reused
///   by another's, so each arena reached its own peak (a fifth more memory for many pages, at
///   no measurable cost in time: the job's threads allocate little beside the filter's).
void PrepareJobProcess();

}  // namespace cli
