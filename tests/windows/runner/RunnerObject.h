#pragma once
// The reference count and QueryInterface of the runner's COM objects. An object answers
// IUnknown and whatever Find gives for an interface identifier; it dies at its last Release.
#include <windows.h>
#include <unknwn.h>

template <class First, class... Rest>
class RunnerObject : public First, public Rest... {
 public:
  RunnerObject() = default;
  RunnerObject(const RunnerObject&) = delete;
  RunnerObject& operator=(const RunnerObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = IsEqualIID(riid, IID_IUnknown) ? Identity() : Find(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 protected:
  virtual ~RunnerObject() = default;
  /// The object as the interface riid names (IUnknown aside), or null. By default the
  /// interfaces the object derives from directly.
  virtual void* Find(REFIID riid) {
    void* found = nullptr;
    (Try<First>(riid, &found) || ... || Try<Rest>(riid, &found));
    return found;
  }
  template <class I>
  bool Try(REFIID riid, void** found) {
    if (!IsEqualIID(riid, __uuidof(I))) return false;
    *found = static_cast<I*>(this);
    return true;
  }

 private:
  LONG m_refs = 1;
};
