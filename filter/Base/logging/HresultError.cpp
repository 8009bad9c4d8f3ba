#include "logging/HresultError.h"

#include "logging/Log.h"
#include "win32/winbase.h"

HresultError::HresultError(HRESULT hr, const char* file, int line)
    : m_hr(hr), m_message(Log::Format("%s(%d) : %s\n", file ? file : "NULL", line, SystemText(hr).c_str())) {}

std::string HresultError::SystemText(HRESULT hr) {
  LPSTR pBuffer = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(hr),
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&pBuffer), 0, nullptr);
  if (length == 0 || !pBuffer) {
    if (pBuffer) LocalFree(pBuffer);
    return Log::Format("Unknown error 0x%x", static_cast<unsigned>(hr));
  }
  std::string text;
  try {
    text.assign(pBuffer, length);
  } catch (...) {
    LocalFree(pBuffer);
    throw;
  }
  LocalFree(pBuffer);
  return text;
}
