#pragma once
/// ComObject<I...>: the reference count and QueryInterface of a host COM object.
/// Objects are made with MakeCom<T>(...) and die through their last Release.
#include <atomic>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/com_ptr.h"
#include "com/live_objects.h"
#include "filterpipeline/filterpipeline.h"

namespace pipeline {

/// The base interface a host object answers besides each interface it implements (an
/// IFixedPage is an IPartBase too).
template <class I>
struct InterfaceBase {
  using type = void;
};
template <>
struct InterfaceBase<IFixedPage> {
  using type = IPartBase;
};
template <>
struct InterfaceBase<IPartPrintTicket> {
  using type = IPartBase;
};

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  // Counted with the platform's objects, so that a test can tell every part, stream and
  // document of a job was released.
  ComObject() { com::AddLiveObject(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this));
    } else {
      (TryInterface<Interfaces>(riid, ppv) || ...);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() { com::RemoveLiveObject(); }

 private:

  template <class I>
  bool TryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, FDF_IID_OF(I))) {
      *ppv = static_cast<I*>(this);
      return true;
    }
    using Base = typename InterfaceBase<I>::type;
    if constexpr (!std::is_void_v<Base>) {
      if (IsEqualIID(riid, FDF_IID_OF(Base))) {
        *ppv = static_cast<Base*>(static_cast<I*>(this));
        return true;
      }
    }
    return false;
  }

  std::atomic<ULONG> m_refs{1};
};

/// Makes a host COM object; the ComPtr holds its only reference.
template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  ComPtr<T> p;
  p.Attach(new T(std::forward<Args>(args)...));
  return p;
}

}  // namespace pipeline
