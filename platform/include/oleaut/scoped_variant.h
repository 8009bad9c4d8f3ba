#pragma once
/// ScopedVariant: owns one VARIANT (its text or its object reference) and clears it on Reset
/// and destruction.
/// Misuse to avoid: Receive() clears what is held before handing out the slot; never pass
/// Receive() of a variant that is also an in-parameter of the same call.
#include <utility>

#include "oleaut/oleauto.h"

class ScopedVariant {
 public:
  ScopedVariant() noexcept { VariantInit(&m_var); }
  /// A VT_BSTR holding a copy of text (VT_EMPTY when the copy could not be made).
  explicit ScopedVariant(const OLECHAR* text) noexcept {
    VariantInit(&m_var);
    Set(text);
  }
  /// A VT_I4 (or another 32-bit integer type given by vt).
  explicit ScopedVariant(LONG value, VARTYPE vt = VT_I4) noexcept {
    VariantInit(&m_var);
    m_var.vt = vt;
    m_var.lVal = value;
  }
  /// A VT_UNKNOWN holding its own reference to object.
  explicit ScopedVariant(IUnknown* object) noexcept {
    VariantInit(&m_var);
    Set(object);
  }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ScopedVariant(ScopedVariant&& other) noexcept : m_var(other.m_var) { VariantInit(&other.m_var); }
  ScopedVariant& operator=(ScopedVariant&& other) noexcept {
    if (this != &other) {
      Reset(other.m_var);
      VariantInit(&other.m_var);
    }
    return *this;
  }
  ~ScopedVariant() { VariantClear(&m_var); }

  const VARIANT& Get() const noexcept { return m_var; }
  VARTYPE Type() const noexcept { return m_var.vt; }
  /// For in-parameters that take a VARIANT*.
  VARIANT* AsInput() noexcept { return &m_var; }

  /// Clears the held value and takes ownership of var (its text or its reference).
  void Reset(const VARIANT& var) noexcept {
    if (&var != &m_var) {
      VariantClear(&m_var);
      m_var = var;
    }
  }
  void Reset() noexcept { VariantClear(&m_var); }
  /// Gives up ownership; the caller clears the result.
  [[nodiscard]] VARIANT Release() noexcept {
    VARIANT out = m_var;
    VariantInit(&m_var);
    return out;
  }
  /// Out-parameter slot: clears what is held, then lets a callee store a new value.
  VARIANT* Receive() noexcept {
    VariantClear(&m_var);
    return &m_var;
  }
  /// A copy that the caller owns (VT_EMPTY if the copy failed).
  VARIANT Copy() const noexcept {
    VARIANT out;
    VariantInit(&out);
    // The source is only read; some SDKs declare it without const.
    VariantCopy(&out, const_cast<VARIANT*>(&m_var));
    return out;
  }

  void Set(const OLECHAR* text) noexcept {
    VariantClear(&m_var);
    BSTR copy = SysAllocString(text);
    if (copy || !text) {
      m_var.vt = VT_BSTR;
      m_var.bstrVal = copy;
    }
  }
  void Set(IUnknown* object) noexcept {
    if (object) object->AddRef();  // before the clear: object may be the one held
    VariantClear(&m_var);
    m_var.vt = VT_UNKNOWN;
    m_var.punkVal = object;
  }
  void Set(bool value) noexcept {
    VariantClear(&m_var);
    m_var.vt = VT_BOOL;
    m_var.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }

 private:
  VARIANT m_var;
};
