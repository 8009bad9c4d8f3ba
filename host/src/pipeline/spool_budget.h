#pragma once
/// The bytes a job may write to temporary files: the parts filters write beyond what is kept in
/// memory, and an input read from a pipe. A package that inflates to far more than its own size
/// costs disk, not memory, when its pages are rewritten; this bounds it.
#include <cstdint>

namespace pipeline {

inline constexpr std::uint64_t kDefaultSpoolLimit = 16ull << 30;

/// The budget in force while it lives (one job at a time): limit bytes, of which alreadyUsed
/// were spent before the job (an input spooled from a pipe). Without one in force, nothing is
/// bounded.
class SpoolBudget {
 public:
  explicit SpoolBudget(std::uint64_t limit, std::uint64_t alreadyUsed = 0);
  ~SpoolBudget();
  SpoolBudget(const SpoolBudget&) = delete;
  SpoolBudget& operator=(const SpoolBudget&) = delete;

  /// Spends bytes about to be written to a temporary file. False when they would take the job
  /// past its limit: nothing is spent, and the job's failure (naming the limit and
  /// --max-spooled) is recorded as its first host error.
  static bool Charge(std::uint64_t bytes) noexcept;
  /// As Charge, raising that failure (JobError) when the bytes are refused: for the package
  /// writer's spool and the package itself.
  static void Spend(std::uint64_t bytes);
};

}  // namespace pipeline
