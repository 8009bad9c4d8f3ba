#include "cups/ipp_settings.h"

#include <cups/cups.h>

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "cups/setting_error.h"
#include "pipeline/user_ticket.h"

namespace cupsfilter {
namespace {

/// The registered media-source keywords, besides tray-N and roll-N.
constexpr std::array<std::string_view, 20> kMediaSources{
    "alternate", "alternate-roll", "auto",   "bottom", "by-pass-tray", "center", "disc",
    "envelope",  "hagaki",         "large-capacity", "left", "main", "main-roll", "manual",
    "middle",    "photo",          "rear",   "right",  "side",  "top"};

/// "tray-12" with prefix "tray-": true for a positive number without a leading zero.
bool IsNumbered(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  std::string_view number = text.substr(prefix.size());
  if (number.empty() || number.size() > 4 || number[0] == '0') return false;
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool EndsWithUnit(std::string_view name) { return name.ends_with("mm") || name.ends_with("in"); }

/// The Print Schema name an IPP value becomes, checked as the command line checks the same
/// setting, so that the filter's tables and the keywords the host knows cannot part ways.
std::string Checked(pipeline::TicketFeature feature, std::string name, const char* attribute, const std::string& value) {
  if (auto problem = pipeline::SettingProblem(feature, name))
    throw SettingError(std::string(attribute) + " " + Quoted(value) + " becomes " + Quoted(name) + ", which " + *problem);
  return name;
}

}  // namespace

std::string FeedDirectionOf(const std::string& feedOrientation) {
  static constexpr std::pair<std::string_view, const char*> kFeedOrientations[] = {{"long-edge-first", "LongEdgeFirst"},
                                                                                    {"short-edge-first", "ShortEdgeFirst"}};
  for (const auto& [ipp, keyword] : kFeedOrientations)
    if (feedOrientation == ipp) return Checked(pipeline::TicketFeature::JobFeedDirection, keyword, "feed-orientation", feedOrientation);
  throw SettingError("feed-orientation " + Quoted(feedOrientation) +
                     " is not known: use long-edge-first or short-edge-first");
}

std::optional<std::string> OrientationOf(const std::string& orientationRequested) {
  struct Orientation {
    const char* number;
    const char* keyword;
    const char* option;
  };
  static constexpr Orientation kOrientations[] = {{"3", "portrait", "Portrait"},
                                                  {"4", "landscape", "Landscape"},
                                                  {"5", "reverse-landscape", "ReverseLandscape"},
                                                  {"6", "reverse-portrait", "ReversePortrait"},
                                                  {"7", "none", nullptr}};
  for (const auto& orientation : kOrientations) {
    if (orientationRequested == orientation.number || orientationRequested == orientation.keyword) {
      if (!orientation.option) return std::nullopt;
      return Checked(pipeline::TicketFeature::PageOrientation, orientation.option, "orientation-requested",
                     orientationRequested);
    }
  }
  throw SettingError("orientation-requested " + Quoted(orientationRequested) +
                     " is not known: use 3 (portrait), 4 (landscape), 5 (reverse-landscape), "
                     "6 (reverse-portrait) or 7 (none)");
}

std::optional<std::string> OrientationOfLandscape(const std::string& landscape) {
  for (const char* yes : {"true", "yes", "on"})
    if (landscape == yes) return Checked(pipeline::TicketFeature::PageOrientation, "Landscape", "landscape", landscape);
  for (const char* no : {"false", "no", "off"})
    if (landscape == no) return std::nullopt;
  throw SettingError("landscape " + Quoted(landscape) + " is not known: use landscape or nolandscape");
}

bool IsMediaSource(const std::string& mediaSource) {
  if (IsNumbered(mediaSource, "tray-") || IsNumbered(mediaSource, "roll-")) return true;
  for (std::string_view known : kMediaSources)
    if (mediaSource == known) return true;
  return false;
}

std::string InputBinOf(const std::string& mediaSource) {
  if (!IsMediaSource(mediaSource))
    throw SettingError("media-source " + Quoted(mediaSource) +
                       " is not known: use auto, manual, tray-N or another PWG media-source keyword");
  if (mediaSource == "auto") return Checked(pipeline::TicketFeature::PageInputBin, "AutoSelect", "media-source", mediaSource);
  // tray-5 becomes Tray5, by-pass-tray ByPassTray: each word capitalised, the dashes dropped.
  std::string bin;
  bool wordStart = true;
  for (char c : mediaSource) {
    if (c == '-') {
      wordStart = true;
      continue;
    }
    bin += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  return Checked(pipeline::TicketFeature::PageInputBin, bin, "media-source", mediaSource);
}

std::optional<MediaDimensions> MediaSizeOfName(const std::string& name) {
  // libcups reads a self-describing name without its unit as well, in no unit one can tell:
  // only names that end in their unit are taken as PWG names.
  pwg_media_t* media = EndsWithUnit(name) ? pwgMediaForPWG(name.c_str()) : nullptr;
  if (!media) media = pwgMediaForLegacy(name.c_str());
  if (!media) media = pwgMediaForPPD(name.c_str());
  if (!media || media->width <= 0 || media->length <= 0) return std::nullopt;
  // PWG sizes are in hundredths of millimetres.
  return MediaDimensions{static_cast<long>(media->width) * 10, static_cast<long>(media->length) * 10};
}

}  // namespace cupsfilter
