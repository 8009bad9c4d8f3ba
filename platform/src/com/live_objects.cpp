#include "com/live_objects.h"

#include <atomic>

namespace com {
namespace {
std::atomic<long> g_liveObjects{0};
}  // namespace

long LiveObjectCount() noexcept { return g_liveObjects.load(std::memory_order_relaxed); }
void AddLiveObject() noexcept { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
void RemoveLiveObject() noexcept { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace com
