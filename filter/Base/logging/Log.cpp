#include "logging/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "logging/TraceProvider.h"

namespace {

[[noreturn]] void ThrowNullFormat(int line) {
  const std::string message = Log::Format("%s(%d) : %s\n", __FILE__, line, "pMessage is null");
  Log::Trace(message.c_str());
  throw std::invalid_argument(message);
}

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
  // The wide formatter has no counting mode and fails alike for a short buffer and for text it
  // cannot convert, so the buffer grows until the text fits or a bound says it never will.
  constexpr std::size_t kMaxCharacters = std::size_t{1} << 20;
  std::wstring text(256, L'\0');
  for (;;) {
    va_list args;
    va_start(args, pMessage);
    const int length = std::vswprintf(text.data(), text.size(), pMessage, args);
    va_end(args);
    if (length >= 0 && static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    if (text.size() >= kMaxCharacters) throw std::invalid_argument("The message could not be formatted.");
    text.resize(text.size() * 4);
  }
}

void Log::Trace(const char* pText) noexcept {
  if (!TraceProvider::IsEnabled(TraceProvider::FailureFlag)) return;
  const char* text = pText ? pText : "NULL";
  TraceProvider::Write(MessageGuid, MessageNumber, TraceProvider::FailureFlag, {{text, std::strlen(text) + 1}});
}
