#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "TraceRecorder.h"
#include "com/com_ptr.h"
#include "dllentry/FilterClsid.h"
#include "dllentry/TraceGuids.h"
#include "logging/TraceProvider.h"

namespace {

const std::string kModulePath = std::string(FDF_BUILD_DIR) + "/lib/FeedDirectionFilter.so";

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// The built module, loaded as the pipeline host loads it.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    m_handle = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << "cannot load " << kModulePath << ": " << dlerror();
    m_getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(m_handle, "DllGetClassObject"));
    m_canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(m_handle, "DllCanUnloadNow"));
    ASSERT_NE(m_getClassObject, nullptr);
    ASSERT_NE(m_canUnloadNow, nullptr);
  }
  void TearDown() override {
    if (m_handle) dlclose(m_handle);
  }

  void* m_handle = nullptr;
  GetClassObjectFn m_getClassObject = nullptr;
  CanUnloadNowFn m_canUnloadNow = nullptr;
};

TEST_F(LoadedModule, ExportsDriveAFactoryAndReportWhenUnloadable) {
  EXPECT_EQ(m_canUnloadNow(), S_OK);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_getClassObject(CLSID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_getClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, nullptr), E_POINTER);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(m_getClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(m_canUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->AddRef();
  factory->Release();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "a living factory must keep the module loaded";
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(m_canUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(LoadedModule, DllMainIsNotExported) {
  EXPECT_EQ(dlsym(m_handle, "DllMain"), nullptr);
  EXPECT_EQ(dlsym(m_handle, "_Z15CreateFilterObjectPP8IUnknown"), nullptr);
}

TEST(LoadedModuleSymbols, ExactlyTheTwoEntryPointsAreExported) {
  const std::string command = "nm -D --defined-only '" + kModulePath + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (!name.empty()) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << "nm failed on " << kModulePath;
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject"}));
}

TEST(LoadedModuleTrace, LoadAndUnloadRunProcessAttachAndDetach) {
  TraceRecorder recorder(FeedDirectionFilterTraceControlGuid, TraceProvider::FlowFlag | TraceProvider::FailureFlag);
  void* handle = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  ASSERT_NE(getClassObject, nullptr);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_FeedDirectionFilter, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    void* p = nullptr;
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  }
  ASSERT_EQ(dlclose(handle), 0);

  const auto flow = recorder.EventsOf(DllEntryMessageGuid);
  ASSERT_EQ(flow.size(), 3u);
  EXPECT_EQ(flow[0].number, FlowProcessAttached);
  EXPECT_EQ(flow[1].number, FlowGetFilterClassObject);
  EXPECT_EQ(flow[2].number, FlowProcessDetaching);
  const auto failures = recorder.EventsOf(TraceProvider::FailureMessageGuid);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Int32(0), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(failures[0].Narrow(1), "dllentry/FilterClassFactory.cpp");
  EXPECT_EQ(failures[0].Wide(3), L"<NULL>");
}

}  // namespace
