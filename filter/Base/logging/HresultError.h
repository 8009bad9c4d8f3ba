#pragma once
// HresultError: the exception that carries a failure HRESULT with a located message
// "<file>(<line>) : <system text of the code>\n".
#include <exception>
#include <string>

#include "com/hresult.h"

class HresultError : public std::exception {
 public:
  /// file is the source file as the build names it (null prints as "NULL").
  HresultError(HRESULT hr, const char* file, int line);
  HresultError(const HresultError&) = default;
  HresultError& operator=(const HresultError&) = default;
  ~HresultError() override = default;

  const char* what() const noexcept override { return m_message.c_str(); }
  virtual HRESULT GetHresult() const noexcept { return m_hr; }

  /// The system's text for hr as FormatMessageA gives it (usually ending in "\r\n"), or
  /// "Unknown error 0x<lower-case hex>" when the system has none.
  static std::string SystemText(HRESULT hr);

 private:
  HRESULT m_hr;
  std::string m_message;
};
