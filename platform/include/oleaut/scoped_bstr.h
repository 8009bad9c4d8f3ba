#pragma once
/// ScopedBstr: owns one BSTR and frees it on Reset and destruction.
/// Misuse to avoid: Receive() frees what is held before handing out the slot, so never pass
/// Receive() of a string you are still reading from (for example as an in-parameter of the
/// same call).
#include <utility>

#include "oleaut/oleauto.h"

class ScopedBstr {
 public:
  ScopedBstr() noexcept = default;
  /// Copies the text; Get() is null when text is null or memory ran out.
  explicit ScopedBstr(const OLECHAR* text) noexcept : m_bstr(SysAllocString(text)) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ScopedBstr(ScopedBstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.m_bstr, nullptr));
    return *this;
  }
  ~ScopedBstr() { SysFreeString(m_bstr); }

  BSTR Get() const noexcept { return m_bstr; }
  operator BSTR() const noexcept { return m_bstr; }  // NOLINT: passes as an in-parameter

  /// Frees the held string and takes ownership of bstr.
  void Reset(BSTR bstr = nullptr) noexcept {
    if (bstr != m_bstr) {
      SysFreeString(m_bstr);
      m_bstr = bstr;
    }
  }
  /// Gives up ownership; the caller frees the result.
  [[nodiscard]] BSTR Release() noexcept { return std::exchange(m_bstr, nullptr); }
  /// Out-parameter slot: frees what is held, then lets a callee store a new string.
  BSTR* Receive() noexcept {
    Reset();
    return &m_bstr;
  }
  /// Replaces the held string with a copy of text; returns the new string (null on failure).
  BSTR Allocate(const OLECHAR* text) noexcept {
    Reset(SysAllocString(text));
    return m_bstr;
  }
  /// Replaces the held string with one of length characters, all zero.
  BSTR AllocateLength(UINT length) noexcept {
    Reset(SysAllocStringLen(nullptr, length));
    return m_bstr;
  }
  void Swap(ScopedBstr& other) noexcept { std::swap(m_bstr, other.m_bstr); }

  /// Characters, not counting the terminating zero; 0 for a null string.
  UINT Length() const noexcept { return SysStringLen(m_bstr); }
  UINT ByteLength() const noexcept { return SysStringByteLen(m_bstr); }

 private:
  BSTR m_bstr = nullptr;
};
