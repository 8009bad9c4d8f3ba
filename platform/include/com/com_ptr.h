#pragma once
/// ComPtr<T>: a counted interface reference. Takes a reference on store, releases it on
/// Reset and destruction. Misuse to avoid: Receive() releases what is held before handing
/// out the slot, so never pass Receive() of a pointer you are still reading from.
#include <utility>

#include "com/unknwn.h"

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  ComPtr(T* p) noexcept : m_p(p) {  // NOLINT: implicit, as CComPtr
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(T* p) noexcept {
    if (p != m_p) {
      if (p) p->AddRef();  // the new reference is taken before the old one is released
      T* old = std::exchange(m_p, p);
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(const ComPtr& other) noexcept { return *this = other.m_p; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  T* Get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  operator T*() const noexcept { return m_p; }

  void Reset() noexcept {
    if (T* old = std::exchange(m_p, nullptr)) old->Release();
  }
  /// Takes over a reference the caller already owns.
  void Attach(T* p) noexcept {
    Reset();
    m_p = p;
  }
  /// Gives up the reference without releasing it.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }
  /// Out-parameter slot: releases what is held, then lets a callee store a new reference.
  T** Receive() noexcept {
    Reset();
    return &m_p;
  }
  void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

  /// QueryInterface into another counted reference.
  template <class U>
  HRESULT QueryInterface(ComPtr<U>* out) const noexcept {
    if (!m_p) return E_POINTER;
    return m_p->QueryInterface(FDF_IID_OF(U), out->ReceiveVoid());
  }
  /// Stores a new reference in *pp (AddRef'd), as an out-parameter for a COM method.
  HRESULT CopyTo(T** pp) const noexcept {
    if (!pp) return E_POINTER;
    *pp = m_p;
    if (m_p) m_p->AddRef();
    return S_OK;
  }

 private:
  T* m_p = nullptr;
};
