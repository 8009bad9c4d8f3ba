#pragma once
/// The job's options (the filter's fifth argument) as libcups parses them: quoting, escapes,
/// names without regard to case, "name" for name=true and "noname" for name=false.
#include <cups/cups.h>

#include <optional>
#include <string>

namespace cupsfilter {

class CupsOptions {
 public:
  explicit CupsOptions(const char* text);
  ~CupsOptions();
  CupsOptions(const CupsOptions&) = delete;
  CupsOptions& operator=(const CupsOptions&) = delete;

  /// The option's value; nothing when the job does not name it.
  std::optional<std::string> Get(const char* name) const;

  int Count() const { return m_count; }
  cups_option_t* Data() const { return m_options; }

 private:
  int m_count = 0;
  cups_option_t* m_options = nullptr;
};

}  // namespace cupsfilter
