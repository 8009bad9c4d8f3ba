#pragma once
/// SettingError: a job option, an IPP attribute or a PPD entry the filter cannot turn into the
/// user's print ticket. Its text names the option and the value and says what would be taken.
#include <stdexcept>
#include <string>

#include "pipeline/text.h"

namespace cupsfilter {

class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A value as a refusal quotes it: a long one cut, with its size.
inline std::string Quoted(const std::string& value) { return pipeline::QuotedValue(value); }

}  // namespace cupsfilter
