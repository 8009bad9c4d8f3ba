#pragma once
// The raising helpers: every check of an HRESULT and of a required pointer goes through these,
// so that the exception carries the source location and its message is in the trace first.
#include "com/hresult.h"

/// Builds the located HresultError for hr, passes its message to Log::Trace and throws it.
[[noreturn]] void ThrowHresultError(HRESULT hr, const char* pFile, int line);
/// Builds the located message "<file>(<line>) : <text>\n", passes it to Log::Trace and throws
/// std::invalid_argument with it.
[[noreturn]] void ThrowNullArgument(const char* pFile, int line, const char* pText);

/// Evaluates expr once; raises HresultError when it failed.
#define THROW_IF_FAILED(expr)                                               \
  do {                                                                      \
    const HRESULT fdfCheckedHr_ = (expr);                                   \
    if (FAILED(fdfCheckedHr_)) ::ThrowHresultError(fdfCheckedHr_, __FILE__, __LINE__); \
  } while (0)

/// Raises HresultError for hr.
#define THROW_HRESULT(hr) ::ThrowHresultError((hr), __FILE__, __LINE__)

/// Raises std::invalid_argument with a located message ending in text ("pX is null.") when
/// ptr is null.
#define THROW_IF_NULL(ptr, text)                                         \
  do {                                                                   \
    if ((ptr) == nullptr) ::ThrowNullArgument(__FILE__, __LINE__, (text)); \
  } while (0)

/// The HRESULT a COM boundary returns for the exception being handled; call only inside a
/// catch block. std::bad_alloc -> E_OUTOFMEMORY, HresultError -> its code, any other
/// std::exception -> E_FAIL, anything else (CAtlException included) -> E_UNEXPECTED.
/// An HresultError carrying a success code still yields a failure (E_UNEXPECTED), so that a
/// raised exception is never reported as success.
HRESULT HresultFromCurrentException() noexcept;
