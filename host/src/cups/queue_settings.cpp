#include "cups/queue_settings.h"

#include <optional>
#include <vector>

#include "cups/ipp_settings.h"
#include "cups/setting_error.h"

namespace cupsfilter {
namespace {

using pipeline::IsOptionName;

std::string Microns(const MediaDimensions& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

class Collector {
 public:
  Collector(const CupsOptions& options, const QueuePpd* ppd) : m_options(options), m_ppd(ppd) {}

  QueueSettings Collect() {
    if (m_ppd) FromPpd();
    FromIpp();
    return std::move(m_settings);
  }

 private:
  /// One line per feature or driver property: a later source replaces the line of an earlier.
  void Note(const std::string& feature, const std::string& value, const std::string& origin) {
    std::erase_if(m_settings.origins, [&](const std::string& line) { return line.starts_with(feature + " "); });
    m_settings.origins.push_back(feature + " " + value + " (" + origin + ")");
    m_settings.sources[feature] = origin;
  }

  void FromPpd() {
    const QueuePpd& ppd = *m_ppd;
    // cupsMarkOptions passes over a choice the PPD does not have; the job asked for it, so it is
    // refused rather than printed on the default.
    if (auto slot = m_options.Get("InputSlot"); slot && !ppd.HasChoice("InputSlot", *slot))
      throw SettingError("InputSlot " + Quoted(*slot) + " is not a choice of the queue's PPD (" +
                         ppd.Choices("InputSlot") + ")");
    if (auto size = m_options.Get("PageSize"); size && !ppd.PageSize(*size))
      throw SettingError("PageSize " + Quoted(*size) + " is not a size of the queue's PPD (" + ppd.Choices("PageSize") + ")");

    if (auto slot = ppd.MarkedChoice("InputSlot")) {
      if (!IsOptionName(*slot))
        throw SettingError("InputSlot " + Quoted(*slot) + " of the queue's PPD cannot name an input bin");
      if (auto problem = pipeline::SettingProblem(pipeline::TicketFeature::PageInputBin, *slot))
        throw SettingError("InputSlot " + Quoted(*slot) + " of the queue's PPD " + *problem);
      m_settings.ticket.inputBin = *slot;
      Note("PageInputBin", *slot, m_options.Get("InputSlot") ? "InputSlot=" + *slot : "the PPD's InputSlot " + *slot);
    }
    if (auto marked = ppd.MarkedChoice("PageSize")) {
      if (auto size = ppd.PageSize(*marked)) {
        m_settings.ticket.mediaSize = Microns(*size);
        Note("PageMediaSize", Microns(*size) + " microns",
             (m_options.Get("PageSize") ? "PageSize=" : "the PPD's PageSize ") + *marked);
      }
    }
    for (const auto& [key, value] : ppd.Attributes(kDriverPropertyAttribute)) {
      if (key.empty())
        throw SettingError(std::string("a *") + kDriverPropertyAttribute + " of the queue's PPD names no key");
      if (key == "VP_Platform")
        if (auto problem = pipeline::PlatformProblem(value))
          throw SettingError(std::string("*") + kDriverPropertyAttribute + " VP_Platform " + Quoted(value) + " of the queue's PPD " +
                             *problem);
      m_settings.driverProperties[key] = value;
      Note(key, Quoted(value), std::string("*") + kDriverPropertyAttribute);
    }
    if (auto paper = ppd.Attribute(kOutputPaperSizeAttribute)) {
      // Checked as --output-paper-size is: a Print Schema name in the wrong letter case would
      // never match the filter's rules.
      if (auto problem = pipeline::SettingProblem(pipeline::TicketFeature::JobOutputPaperSize, *paper))
        throw SettingError(std::string("*") + kOutputPaperSizeAttribute + " " + Quoted(*paper) + " of the queue's PPD " +
                           *problem);
      m_settings.ticket.outputPaperSize = *paper;
      Note("JobOutputPaperSize", *paper, std::string("*") + kOutputPaperSizeAttribute);
    }
    auto prefix = m_settings.driverProperties.find("VP_OEMNsPrefix");
    if (prefix != m_settings.driverProperties.end() && !prefix->second.empty()) {
      if (auto problem = pipeline::DriverPrefixProblem(prefix->second))
        throw SettingError("VP_OEMNsPrefix " + Quoted(prefix->second) + " of the queue's PPD " + *problem);
      m_settings.driverPrefix = prefix->second;
    }
  }

  void FromIpp() {
    if (auto feed = m_options.Get("feed-orientation")) {
      m_settings.ticket.feedDirection = FeedDirectionOf(*feed);
      Note("JobFeedDirection", *m_settings.ticket.feedDirection, "feed-orientation=" + *feed);
    }
    if (auto requested = m_options.Get("orientation-requested")) {
      if (auto orientation = OrientationOf(*requested)) {
        m_settings.ticket.orientation = *orientation;
        Note("PageOrientation", *orientation, "orientation-requested=" + *requested);
      }
    } else if (auto landscape = m_options.Get("landscape")) {
      if (auto orientation = OrientationOfLandscape(*landscape)) {
        m_settings.ticket.orientation = *orientation;
        Note("PageOrientation", *orientation, "landscape");
      }
    }
    if (auto media = m_options.Get("media")) FromMedia(*media);
    if (auto source = m_options.Get("media-source")) {
      m_settings.ticket.inputBin = InputBinOf(*source);
      Note("PageInputBin", *m_settings.ticket.inputBin, "media-source=" + *source);
    }
  }

  /// media: a size, and as CUPS also takes it, a source, separated by commas.
  void FromMedia(const std::string& media) {
    std::optional<std::string> sizeItem;
    size_t start = 0;
    while (start <= media.size()) {
      size_t comma = media.find(',', start);
      std::string item = media.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      start = comma == std::string::npos ? media.size() + 1 : comma + 1;
      std::optional<MediaDimensions> size;
      if (m_ppd && !item.empty()) size = m_ppd->PageSize(item);
      if (!size) size = MediaSizeOfName(item);
      if (size) {
        if (sizeItem)
          throw SettingError("media " + Quoted(media) + " names two sizes, " + *sizeItem + " and " + item);
        sizeItem = item;
        m_settings.ticket.mediaSize = Microns(*size);
        Note("PageMediaSize", Microns(*size) + " microns", "media=" + item);
      } else if (IsMediaSource(item)) {
        m_settings.ticket.inputBin = InputBinOf(item);
        Note("PageInputBin", *m_settings.ticket.inputBin, "media=" + item);
      } else if (m_ppd && m_ppd->HasChoice("InputSlot", item) && IsOptionName(item)) {
        m_settings.ticket.inputBin = item;
        Note("PageInputBin", item, "media=" + item);
      } else {
        throw SettingError("media " + Quoted(item) +
                           " is not known: use a PWG media name such as iso_a4_210x297mm or na_letter_8.5x11in, "
                           "a PageSize of the queue's PPD or a media-source keyword");
      }
    }
  }

  const CupsOptions& m_options;
  const QueuePpd* m_ppd;
  QueueSettings m_settings;
};

}  // namespace

QueueSettings SettingsOf(const CupsOptions& options, const QueuePpd* ppd) { return Collector(options, ppd).Collect(); }

}  // namespace cupsfilter
