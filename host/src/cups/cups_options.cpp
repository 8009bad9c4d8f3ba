#include "cups/cups_options.h"

namespace cupsfilter {

CupsOptions::CupsOptions(const char* text) { m_count = cupsParseOptions(text ? text : "", 0, &m_options); }

CupsOptions::~CupsOptions() { cupsFreeOptions(m_count, m_options); }

std::optional<std::string> CupsOptions::Get(const char* name) const {
  const char* value = cupsGetOption(name, m_count, m_options);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace cupsfilter
