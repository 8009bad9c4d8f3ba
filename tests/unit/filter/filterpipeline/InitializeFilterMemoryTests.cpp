// InitializeFilter when memory runs out: every allocation it makes is failed in turn. It must
// answer E_OUTOFMEMORY without letting an exception out, keep nothing of a failed call, and
// succeed once memory is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "PipelineFakes.h"
#include "xps/filterpipeline/RenderFilterBase.h"

// The sanitizers bring their own operator new; replacing it beside theirs mixes allocators
// across the shared libraries, so the test runs only in builds without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FDF_REPLACE_OPERATOR_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FDF_REPLACE_OPERATOR_NEW 0
#endif
#endif
#ifndef FDF_REPLACE_OPERATOR_NEW
#define FDF_REPLACE_OPERATOR_NEW 1
#endif

namespace {

// Allocations of this thread still allowed before operator new fails; negative: no limit.
thread_local long t_allocationsLeft = -1;
thread_local bool t_allocationFailed = false;

[[maybe_unused]] void* Allocate(std::size_t size) {
  if (t_allocationsLeft == 0) {
    t_allocationFailed = true;
    throw std::bad_alloc();
  }
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

class MemoryLimit {
 public:
  explicit MemoryLimit(long allocations) {
    t_allocationFailed = false;
    t_allocationsLeft = allocations;
  }
  ~MemoryLimit() { t_allocationsLeft = -1; }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
};

class JobFilter : public RenderFilterBase {
 public:
  JobFilter() : RenderFilterBase(std::make_shared<pipeline_fakes::FakeScopeTicketProvider>()) {}
};

}  // namespace

#if FDF_REPLACE_OPERATOR_NEW
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

TEST(InitializeFilterMemoryTest, EveryFailedAllocationGivesOutOfMemoryAndLeavesTheFilterUninitialized) {
  if (!FDF_REPLACE_OPERATOR_NEW) GTEST_SKIP() << "operator new belongs to the sanitizer in this build";
  using namespace pipeline_fakes;
  using pipeline_mocks::MakeDouble;
  auto pReader = MakeDouble<FakeReader>(nullptr, 0);
  auto pWriter = MakeDouble<FakeConsumer>();
  auto pCommunicator = MakeDouble<FakeCommunicator>(pReader->Identity(), pWriter->Identity());
  auto pDriverBag = MakeDouble<FakeDriverBag>();
  auto pBag = MakeDouble<FakePropertyBag>(nullptr, pDriverBag->Identity());
  auto pManager = MakeDouble<FakeManager>();

  int failures = 0;
  bool succeeded = false;
  for (long allowed = 0; allowed < 200 && !succeeded; ++allowed) {
    ComPtr<JobFilter> pFilter;
    pFilter.Attach(new JobFilter());
    HRESULT hr;
    bool failedAllocation;
    {
      MemoryLimit limit(allowed);
      hr = pFilter->InitializeFilter(pCommunicator.Get(), pBag.Get(), pManager.Get());
      failedAllocation = t_allocationFailed;
    }
    if (hr == S_OK) {
      EXPECT_FALSE(failedAllocation) << "success reported after a failed allocation";
      succeeded = true;
    } else {
      ++failures;
      EXPECT_EQ(hr, E_OUTOFMEMORY) << "with " << allowed << " allocations allowed";
      EXPECT_TRUE(failedAllocation);
      // Nothing was kept: the job refuses to start and touches nothing.
      EXPECT_EQ(pFilter->StartOperation(), E_FAIL);
      EXPECT_EQ(pReader->m_pulls.load(), 0);
    }
    pFilter.Reset();
    EXPECT_EQ(pCommunicator->RefCount(), 1u);
    EXPECT_EQ(pBag->RefCount(), 1u);
    EXPECT_EQ(pManager->RefCount(), 1u);
    EXPECT_EQ(pDriverBag->RefCount(), 1u);
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 0) << "InitializeFilter allocated nothing; the test proves nothing";
}
