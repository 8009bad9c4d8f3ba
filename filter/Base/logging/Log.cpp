#include "logging/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <stdexcept>

#include "logging/TraceProvider.h"

namespace {

[[noreturn]] void ThrowNullFormat(int line) {
  const std::string message = Log::Format("%s(%d) : %s\n", __FILE__, line, "pMessage is null");
  Log::Trace(message.c_str());
  throw std::invalid_argument(message);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string Log::Format(const char* pMessage, ...) {
  if (!pMessage) ThrowNullFormat(__LINE__);
  va_list args;
  va_start(args, pMessage);
  va_list measureArgs;
  va_copy(measureArgs, args);
  const int length = std::vsnprintf(nullptr, 0, pMessage, measureArgs);
  va_end(measureArgs);
  if (length < 0) {
    va_end(args);
    throw std::invalid_argument("The message could not be formatted.");
  }
  std::string text;
  try {
    text.resize(static_cast<std::size_t>(length));  // the string keeps room for the zero itself
  } catch (...) {
    va_end(args);
    throw;
  }
  std::vsnprintf(text.data(), static_cast<std::size_t>(length) + 1, pMessage, args);
  va_end(args);
  return text;
}

std::wstring Log::FormatWide(const wchar_t* pMessage, ...) {
  if (!pMessage) ThrowNullFormat(__LINE__);
  // The wide formatter has no counting mode; a memory stream measures and formats at once.
  wchar_t* pBuffer = nullptr;
  std::size_t size = 0;
  std::unique_ptr<std::FILE, FileCloser> stream(open_wmemstream(&pBuffer, &size));
  if (!stream) throw std::bad_alloc();
  va_list args;
  va_start(args, pMessage);
  const int length = std::vfwprintf(stream.get(), pMessage, args);
  va_end(args);
  stream.reset();  // closing makes pBuffer final
  std::unique_ptr<wchar_t, decltype(&std::free)> owned(pBuffer, &std::free);
  if (length < 0) throw std::invalid_argument("The message could not be formatted.");
  return std::wstring(pBuffer, static_cast<std::size_t>(length));
}

void Log::Trace(const char* pText) noexcept {
  if (!TraceProvider::IsEnabled(TraceProvider::FailureFlag)) return;
  const char* text = pText ? pText : "NULL";
  TraceProvider::Write(MessageGuid, MessageNumber, TraceProvider::FailureFlag, {{text, std::strlen(text) + 1}});
}
