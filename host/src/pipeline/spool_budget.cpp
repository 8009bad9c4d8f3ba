#include "pipeline/spool_budget.h"

#include <atomic>

#include "package/byte_size.h"
#include "pipeline/job_error.h"
#include "pipeline/streams.h"

namespace pipeline {
namespace {

std::atomic<std::uint64_t> g_limit{0};
std::atomic<std::uint64_t> g_used{0};
std::atomic<bool> g_inForce{false};

JobError LimitReached(std::uint64_t limit) {
  return JobError("spooling a new part", HRESULT_FROM_WIN32(ERROR_DISK_QUOTA_EXCEEDED),
                  "the job's temporary files would grow past " + xps::byte_size_text(limit) + ", the limit of --max-spooled");
}

}  // namespace

SpoolBudget::SpoolBudget(std::uint64_t limit, std::uint64_t alreadyUsed) {
  g_limit = limit;
  g_used = alreadyUsed;
  g_inForce = true;
}

SpoolBudget::~SpoolBudget() { g_inForce = false; }

bool SpoolBudget::Charge(std::uint64_t bytes) noexcept {
  if (!g_inForce.load(std::memory_order_relaxed)) return true;
  const std::uint64_t limit = g_limit.load(std::memory_order_relaxed);
  std::uint64_t used = g_used.load(std::memory_order_relaxed);
  do {
    if (bytes > limit || used > limit - bytes) {
      try {
        RecordHostError(LimitReached(limit));
      } catch (...) {
      }
      return false;
    }
  } while (!g_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void SpoolBudget::Spend(std::uint64_t bytes) {
  if (!Charge(bytes)) throw LimitReached(g_limit.load(std::memory_order_relaxed));
}

}  // namespace pipeline
