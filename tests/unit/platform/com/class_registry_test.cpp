#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "com/com_ptr.h"
#include "com/combase.h"
#include "com/scoped_com_initializer.h"

namespace {

FDF_DEFINE_CLSID(TestWidget, 0x5d0c1a10, 0x7f41, 0x4b7e, 0x9a, 0x31, 0x2c, 0x58, 0x11, 0x6e, 0x40, 0x01);
FDF_DEFINE_CLSID(Unregistered, 0x5d0c1a10, 0x7f41, 0x4b7e, 0x9a, 0x31, 0x2c, 0x58, 0x11, 0x6e, 0x40, 0x02);

// A plain counted object the factory hands out.
class Widget final : public IUnknown {
 public:
  explicit Widget(std::atomic<int>* alive) : m_alive(alive) { ++*m_alive; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --m_refs;
    if (!n) delete this;
    return n;
  }

 private:
  ~Widget() { --*m_alive; }
  std::atomic<ULONG> m_refs{1};
  std::atomic<int>* m_alive;
};

class WidgetFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    ++created;
    if (outer) return CLASS_E_NOAGGREGATION;
    Widget* w = new Widget(&alive);
    const HRESULT hr = w->QueryInterface(riid, ppv);
    w->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  std::atomic<ULONG> refs{1};
  std::atomic<int> created{0};
  std::atomic<int> alive{0};
};

class ClassRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestWidget, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
              S_OK);
  }
  void TearDown() override {
    if (m_cookie) {
      EXPECT_EQ(CoRevokeClassObject(m_cookie), S_OK);
    }
    EXPECT_EQ(m_factory.refs, 1u) << "registry leaked or over-released a factory reference";
    EXPECT_EQ(m_factory.alive, 0);
  }
  ScopedComInitializer m_com;
  WidgetFactory m_factory;
  DWORD m_cookie = 0;
};

TEST_F(ClassRegistryTest, CreatesRegisteredClassAndHoldsOneFactoryReference) {
  EXPECT_EQ(m_factory.refs, 2u);
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.ReceiveVoid()), S_OK);
  EXPECT_TRUE(object);
  EXPECT_EQ(m_factory.alive, 1);
  object.Reset();
  EXPECT_EQ(m_factory.alive, 0);
}

TEST_F(ClassRegistryTest, UnknownClassIsNotRegistered) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoGetClassObject(CLSID_Unregistered, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
}

TEST_F(ClassRegistryTest, AggregationIsRefusedBeforeTheFactoryIsAsked) {
  WidgetFactory outer;
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_factory.created, 0);
}

TEST_F(ClassRegistryTest, FailedInterfaceQueryLeavesOutputNullAndNoObject) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_factory.alive, 0);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ClassRegistryTest, ClassObjectIsTheRegisteredFactory) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.ReceiveVoid()),
            S_OK);
  EXPECT_EQ(factory.Get(), static_cast<IClassFactory*>(&m_factory));
}

TEST_F(ClassRegistryTest, OutOfProcessContextFindsNothing) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(ClassRegistryTest, SecondRegistrationOfSameClassFailsWithoutReference) {
  WidgetFactory other;
  DWORD cookie = 0;
  EXPECT_TRUE(FAILED(CoRegisterClassObject(CLSID_TestWidget, &other, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(other.refs, 1u);
}

TEST_F(ClassRegistryTest, RevokedClassIsGoneAndCookieIsSpent) {
  ASSERT_EQ(CoRevokeClassObject(m_cookie), S_OK);
  EXPECT_EQ(m_factory.refs, 1u);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(FAILED(CoRevokeClassObject(m_cookie)));
  m_cookie = 0;
}

TEST_F(ClassRegistryTest, ConcurrentCreationAndRegistrationStayConsistent) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&failed] {
      ScopedComInitializer com;
      for (int i = 0; i < 300; ++i) {
        ComPtr<IUnknown> object;
        if (CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.ReceiveVoid()) != S_OK)
          failed = true;
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 300; ++i) {
      WidgetFactory churn;
      DWORD cookie = 0;
      if (CoRegisterClassObject(CLSID_Unregistered, &churn, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK)
        CoRevokeClassObject(cookie);
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(m_factory.created, 6 * 300);
}

TEST(ClassRegistryWithoutApartment, CreationAndClassObjectNeedAnApartment) {
  std::thread([] {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
  }).join();
}

}  // namespace
