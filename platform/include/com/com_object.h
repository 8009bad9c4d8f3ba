#pragma once
/// com::ComObject<I...>: the reference count and QueryInterface of a COM object that implements
/// the interfaces I..., counted among the platform's live objects so that a test can tell every
/// object was released. The object dies through its last Release.
#include <atomic>
#include <tuple>
#include <type_traits>

#include "com/live_objects.h"
#include "com/objidl.h"

namespace com {

/// The interface an interface derives from besides IUnknown, which an object implementing it
/// answers too (an IStream is an ISequentialStream), and so on up the chain. Specialised next
/// to the interfaces.
template <class I>
struct InterfaceBase {
  using type = void;
};
template <>
struct InterfaceBase<IStream> {
  using type = ISequentialStream;
};

/// When riid names interface I or one of the interfaces I derives from, stores object as that
/// interface (reached through I) in *ppv and returns true; *ppv is left alone otherwise.
template <class I, class Object>
bool CastToInterface(Object* object, REFIID riid, void** ppv) {
  if (IsEqualIID(riid, FDF_IID_OF(I))) {
    *ppv = static_cast<I*>(object);
    return true;
  }
  using Base = typename InterfaceBase<I>::type;
  if constexpr (!std::is_void_v<Base>) return CastToInterface<Base>(static_cast<I*>(object), riid, ppv);
  return false;
}

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() { AddLiveObject(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this));
    } else {
      (CastToInterface<Interfaces>(this, riid, ppv) || ...);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() { RemoveLiveObject(); }

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace com
