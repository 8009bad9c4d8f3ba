#include "logging/ThrowHelpers.h"

#include <exception>
#include <new>
#include <stdexcept>

#include "logging/HresultError.h"
#include "logging/Log.h"

void ThrowHresultError(HRESULT hr, const char* pFile, int line) {
  HresultError error(hr, pFile, line);
  Log::Trace(error.what());
  throw error;
}

void ThrowNullArgument(const char* pFile, int line, const char* pText) {
  const std::string message = Log::Format("%s(%d) : %s\n", pFile ? pFile : "NULL", line, pText ? pText : "NULL");
  Log::Trace(message.c_str());
  throw std::invalid_argument(message);
}

HRESULT HresultFromCurrentException() noexcept {
  if (!std::current_exception()) return E_UNEXPECTED;  // called outside a handler
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const HresultError& e) {
    const HRESULT hr = e.GetHresult();
    return FAILED(hr) ? hr : E_UNEXPECTED;
  } catch (const std::exception&) {
    return E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
