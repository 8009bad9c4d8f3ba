#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TraceRecorder.h"
#include "com/com_ptr.h"
#include "dllentry/DllEntry.h"
#include "dllentry/FilterClsid.h"
#include "dllentry/ModuleObjectCount.h"
#include "dllentry/TraceGuids.h"
#include "filterpipeline/filterpipeline.h"
#include "logging/TraceProvider.h"
#include "win32/winbase.h"

namespace {

FDF_DEFINE_CLSID(SomeOtherClass, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55);

void* const kGarbage = reinterpret_cast<void*>(0x1);

// The module as the loader sees it: attached for the test, detached after, and the object
// count back where it started.
class DllEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_countBefore = ModuleObjectCount::Get();
    ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  }
  void TearDown() override {
    EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore) << "an object was leaked or counted twice";
  }

  ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    return factory;
  }

  static std::vector<TraceRecorder::Event> Failures(const TraceRecorder& r) {
    return r.EventsOf(TraceProvider::FailureMessageGuid);
  }
  static std::vector<TraceRecorder::Event> Flow(const TraceRecorder& r) { return r.EventsOf(DllEntryMessageGuid); }

  LONG m_countBefore = 0;
};

TEST_F(DllEntryTest, NullOutputIsRefusedBeforeTheClassIsLookedAt) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x5);
  EXPECT_EQ(DllGetClassObject(CLSID_SomeOtherClass, IID_IClassFactory, nullptr), E_POINTER);
  const auto failures = Failures(recorder);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Int32(0), E_POINTER);
  EXPECT_EQ(failures[0].Narrow(1), "dllentry/DllEntry.cpp");
  EXPECT_EQ(failures[0].Wide(3), L"<NULL>");
  EXPECT_TRUE(Flow(recorder).empty());
}

TEST_F(DllEntryTest, OtherClassIsNotAvailableAndOutputIsNull) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x5);
  const CLSID others[] = {CLSID_SomeOtherClass, CLSID_NULL, IID_IClassFactory};
  for (const CLSID& clsid : others) {
    void* p = kGarbage;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
  }
  const auto failures = Failures(recorder);
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].Int32(0), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_TRUE(Flow(recorder).empty());
  EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore);
}

TEST_F(DllEntryTest, FactoryAnswersUnknownAndClassFactoryAndCountsWhileAlive) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x4);
  for (const IID& iid : {IID_IUnknown, IID_IClassFactory}) {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(DllGetClassObject(CLSID_FeedDirectionFilter, iid, unknown.ReceiveVoid()), S_OK);
    EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore + 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore);
  const auto flow = Flow(recorder);
  ASSERT_EQ(flow.size(), 2u);
  EXPECT_EQ(flow[0].number, FlowGetFilterClassObject);
  EXPECT_TRUE(flow[0].args.empty());
}

TEST_F(DllEntryTest, UnsupportedInterfaceLeavesOutputNullAndCountUnchanged) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x1);
  void* p = kGarbage;
  EXPECT_EQ(DllGetClassObject(CLSID_FeedDirectionFilter, IID_IPrintPipelineFilter, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore);
  const auto failures = Failures(recorder);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Int32(0), E_NOINTERFACE);
}

TEST_F(DllEntryTest, FactoryQueryInterfaceContract) {
  ComPtr<IClassFactory> factory = Factory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  void* p = kGarbage;
  EXPECT_EQ(factory->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(factory.QueryInterface(&unknown), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(factory.Get()));
}

TEST_F(DllEntryTest, AddRefAndReleaseReturnTheNewCount) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore);
}

TEST_F(DllEntryTest, AggregationIsRefusedEvenWithNullOutput) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x5);
  ComPtr<IClassFactory> factory = Factory();
  recorder.Clear();
  ComPtr<IClassFactory> outer = Factory();  // any object serves as an outer unknown
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, nullptr), CLASS_E_NOAGGREGATION);
  void* p = kGarbage;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr) << "a refused aggregation left the caller's output as it was";
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  const auto failures = Failures(recorder);
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0].Int32(0), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(failures[2].Int32(0), E_POINTER);
  for (const auto& e : Flow(recorder)) EXPECT_NE(e.number, FlowCreateInstance) << "entered before its checks";
}

TEST_F(DllEntryTest, CreateInstanceEntersAfterChecksAndNeverLeaksACount) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x4);
  ComPtr<IClassFactory> factory = Factory();
  recorder.Clear();
  void* p = kGarbage;
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, &p);
  if (SUCCEEDED(hr)) {
    ASSERT_NE(p, nullptr);
    static_cast<IUnknown*>(p)->Release();
  } else {
    EXPECT_EQ(p, nullptr) << "a failed CreateInstance must leave the output null";
  }
  const auto flow = Flow(recorder);
  ASSERT_EQ(flow.size(), 1u);
  EXPECT_EQ(flow[0].number, FlowCreateInstance);
  factory.Reset();
  EXPECT_EQ(DllCanUnloadNow(), m_countBefore == 0 ? S_OK : S_FALSE);
}

TEST_F(DllEntryTest, LockServerCountsTheFactoryOnceWhileLocked) {
  ComPtr<IClassFactory> factory = Factory();
  const LONG withFactory = ModuleObjectCount::Get();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(ModuleObjectCount::Get(), withFactory + 1);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(ModuleObjectCount::Get(), withFactory + 1) << "a second lock counted again";
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(ModuleObjectCount::Get(), withFactory + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(ModuleObjectCount::Get(), withFactory);
  factory.Reset();
  EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore);
  if (m_countBefore == 0) {
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }
}

TEST_F(DllEntryTest, LockOutlivesTheReleasedFactory) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->AddRef();  // the reference the later unlock is made through
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), m_countBefore == 0 ? S_OK : S_FALSE);
}

TEST_F(DllEntryTest, ConcurrentFactoriesAndLocksBalance) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        ComPtr<IClassFactory> f;
        if (DllGetClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, f.ReceiveVoid()) != S_OK) continue;
        f->LockServer(TRUE);
        ComPtr<IClassFactory> copy = f;
        f->LockServer(FALSE);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ModuleObjectCount::Get(), m_countBefore);
}

TEST_F(DllEntryTest, WithoutAControllerNothingIsWrittenAndNothingFails) {
  EXPECT_FALSE(TraceProvider::IsEnabled(0xFFFFFFFF));
  void* p = nullptr;
  EXPECT_EQ(DllGetClassObject(CLSID_SomeOtherClass, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  ComPtr<IClassFactory> factory = Factory();
  EXPECT_TRUE(factory);
}

TEST(DllMainTest, AttachRegistersAndTracesDetachTracesThenUnregisters) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, 0x4);
  EXPECT_FALSE(TraceProvider::IsRegistered());
  ASSERT_TRUE(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
  EXPECT_TRUE(TraceProvider::IsRegistered());
  EXPECT_TRUE(TraceProvider::IsEnabled(0x4)) << "the waiting controller enabled the new provider";
  EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr));
  EXPECT_TRUE(DllMain(nullptr, DLL_THREAD_DETACH, nullptr));
  EXPECT_TRUE(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
  EXPECT_FALSE(TraceProvider::IsRegistered());
  EXPECT_FALSE(TraceProvider::IsEnabled(0x4));
  const auto flow = recorder.EventsOf(DllEntryMessageGuid);
  ASSERT_EQ(flow.size(), 2u);
  EXPECT_EQ(flow[0].number, FlowProcessAttached);
  EXPECT_EQ(flow[1].number, FlowProcessDetaching);
}

TEST(DllMainTest, ClsidTextMatchesTheClsid) {
  GUID parsed{};
  ASSERT_TRUE(com::GuidFromString(kFeedDirectionFilterClsidText, &parsed));
  EXPECT_TRUE(IsEqualGUID(parsed, CLSID_FeedDirectionFilter));
  ASSERT_TRUE(com::GuidFromString(kFeedDirectionFilterTraceControlGuidText, &parsed));
  EXPECT_TRUE(IsEqualGUID(parsed, FeedDirectionFilterTraceControlGuid));
}

}  // namespace
