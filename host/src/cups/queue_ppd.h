#pragma once
/// The queue's PPD file (the PPD environment variable) as libcups reads it, with its defaults
/// marked and then the job's options, as a CUPS filter is to see them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cups/cups_options.h"
#include "cups/ipp_settings.h"

typedef struct ppd_file_s ppd_file_t;

namespace cupsfilter {

class QueuePpd {
 public:
  /// Raises SettingError naming the file, and the line where libcups stopped, when the file
  /// cannot be read as a PPD.
  QueuePpd(const std::string& path, const CupsOptions& options);
  ~QueuePpd();
  QueuePpd(const QueuePpd&) = delete;
  QueuePpd& operator=(const QueuePpd&) = delete;

  const std::string& Path() const { return m_path; }

  /// The choice marked for the option: the job's, else the PPD's default; nothing when the
  /// PPD has no such option.
  std::optional<std::string> MarkedChoice(const char* option) const;
  bool HasChoice(const char* option, const std::string& choice) const;
  /// The choices of the option, separated by ", " (for messages).
  std::string Choices(const char* option) const;

  /// The PPD's page size of that name (PPD names compare without regard to case), or the
  /// marked one for an empty name.
  std::optional<MediaDimensions> PageSize(const std::string& name) const;

  /// The value of `*keyword: "value"`.
  std::optional<std::string> Attribute(const char* keyword) const;
  /// Every `*keyword spec: "value"`, as (spec, value) in the file's order.
  std::vector<std::pair<std::string, std::string>> Attributes(const char* keyword) const;

 private:
  std::string m_path;
  ppd_file_t* m_ppd = nullptr;
};

}  // namespace cupsfilter
