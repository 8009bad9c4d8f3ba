#pragma once
/// The user's default print ticket and the driver property bag of one job on a CUPS queue:
/// the job's IPP attributes first, then the queue PPD's options as the job marks them (its own
/// PPD options, else the PPD's defaults), then the filter's defaults.
///
///   feed-orientation                          JobFeedDirection
///   orientation-requested (or landscape)      PageOrientation
///   media-source, else InputSlot              PageInputBin
///   media, else PageSize                      PageMediaSize (its width and height)
///   *xpsOutputPaperSize: "NAME" of the PPD     JobOutputPaperSize
///   *xpsDriverProperty KEY: "VALUE" of the PPD the driver property bag (VP_Platform, VP_OEMNsPrefix)
#include <map>
#include <string>
#include <vector>

#include "cups/cups_options.h"
#include "cups/queue_ppd.h"
#include "pipeline/user_ticket.h"

namespace cupsfilter {

/// The PPD attributes the filter reads.
inline constexpr const char* kDriverPropertyAttribute = "xpsDriverProperty";
inline constexpr const char* kOutputPaperSizeAttribute = "xpsOutputPaperSize";

struct QueueSettings {
  pipeline::TicketSettings ticket;
  std::map<std::string, std::string> driverProperties;
  /// The driver's private prefix in the ticket: VP_OEMNsPrefix, else ns0000.
  std::string driverPrefix = "ns0000";
  /// Where each setting came from, one line each: "PageInputBin Tray5 (media-source=tray-5)".
  std::vector<std::string> origins;
  /// The same by feature or property ("PageInputBin": "media-source=tray-5"), for the decision
  /// lines to say when a part's own ticket decided instead.
  std::map<std::string, std::string> sources;
};

/// ppd may be null (a filter run without a queue). Raises SettingError for a value the filter
/// does not know.
QueueSettings SettingsOf(const CupsOptions& options, const QueuePpd* ppd);

}  // namespace cupsfilter
