#pragma once
/// SettingError: a job option, an IPP attribute or a PPD entry the filter cannot turn into the
/// user's print ticket. Its text names the option and the value and says what would be taken.
#include <stdexcept>
#include <string>

namespace cupsfilter {

class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A value as a refusal quotes it.
inline std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace cupsfilter
