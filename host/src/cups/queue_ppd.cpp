#include "cups/queue_ppd.h"

// libcups marks its PPD interface deprecated in favour of IPP destinations; a CUPS filter is
// handed a PPD, and this is the one unit that reads it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <cmath>

#include "cups/setting_error.h"

namespace cupsfilter {

QueuePpd::QueuePpd(const std::string& path, const CupsOptions& options) : m_path(path) {
  m_ppd = ppdOpenFile(path.c_str());
  if (!m_ppd) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    std::string why = status == PPD_FILE_OPEN_ERROR ? "cannot be opened"
                                                    : std::string("is not a PPD file: ") + ppdErrorString(status) +
                                                          " on line " + std::to_string(line);
    throw SettingError("the queue's PPD file " + path + " " + why);
  }
  ppdMarkDefaults(m_ppd);
  cupsMarkOptions(m_ppd, options.Count(), options.Data());
}

QueuePpd::~QueuePpd() { ppdClose(m_ppd); }

std::optional<std::string> QueuePpd::MarkedChoice(const char* option) const {
  ppd_choice_t* choice = ppdFindMarkedChoice(m_ppd, option);
  if (!choice) return std::nullopt;
  return std::string(choice->choice);
}

bool QueuePpd::HasChoice(const char* option, const std::string& choice) const {
  ppd_option_t* found = ppdFindOption(m_ppd, option);
  return found && ppdFindChoice(found, choice.c_str());
}

std::string QueuePpd::Choices(const char* option) const {
  std::string list;
  if (ppd_option_t* found = ppdFindOption(m_ppd, option)) {
    for (int i = 0; i < found->num_choices; ++i) list += (i ? ", " : "") + std::string(found->choices[i].choice);
  }
  return list;
}

std::optional<MediaDimensions> QueuePpd::PageSize(const std::string& name) const {
  ppd_size_t* size = ppdPageSize(m_ppd, name.empty() ? nullptr : name.c_str());
  if (!size || size->width <= 0 || size->length <= 0) return std::nullopt;
  // PPD sizes are in points.
  auto microns = [](float points) { return std::lround(points * 25400.0 / 72.0); };
  return MediaDimensions{microns(size->width), microns(size->length)};
}

std::optional<std::string> QueuePpd::Attribute(const char* keyword) const {
  ppd_attr_t* attr = ppdFindAttr(m_ppd, keyword, nullptr);
  if (!attr) return std::nullopt;
  return std::string(attr->value ? attr->value : "");
}

std::vector<std::pair<std::string, std::string>> QueuePpd::Attributes(const char* keyword) const {
  std::vector<std::pair<std::string, std::string>> found;
  for (ppd_attr_t* attr = ppdFindAttr(m_ppd, keyword, nullptr); attr; attr = ppdFindNextAttr(m_ppd, keyword, nullptr))
    found.emplace_back(attr->spec, attr->value ? attr->value : "");
  return found;
}

}  // namespace cupsfilter

#pragma GCC diagnostic pop
