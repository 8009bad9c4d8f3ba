#pragma once
/// IPP job attribute values as the Print Schema names of the user's print ticket. A value the
/// filter does not know raises SettingError naming the attribute and the value.
#include <optional>
#include <string>

namespace cupsfilter {

/// A paper size in microns, width first.
struct MediaDimensions {
  long width = 0;
  long height = 0;
};

/// feed-orientation: long-edge-first gives LongEdgeFirst, short-edge-first ShortEdgeFirst.
std::string FeedDirectionOf(const std::string& feedOrientation);

/// orientation-requested, as the enum's number or its keyword: 3 Portrait, 4 Landscape,
/// 5 ReverseLandscape, 6 ReversePortrait; 7 (none) asks for no orientation and gives nothing.
std::optional<std::string> OrientationOf(const std::string& orientationRequested);

/// CUPS's landscape option (true or false, as libcups gives it): Landscape, or nothing.
std::optional<std::string> OrientationOfLandscape(const std::string& landscape);

/// Whether the text is a media-source keyword the filter knows.
bool IsMediaSource(const std::string& mediaSource);

/// media-source: tray-N gives the driver's TrayN, auto AutoSelect, manual Manual, and every
/// other media-source keyword its own name in the same form (large-capacity: LargeCapacity).
std::string InputBinOf(const std::string& mediaSource);

/// A media size name: a PWG self-describing name (iso_a4_210x297mm, na_letter_8.5x11in), a
/// legacy IPP name (iso-a4) or a standard PPD size name (A4, Letter); nothing for another text.
std::optional<MediaDimensions> MediaSizeOfName(const std::string& name);

}  // namespace cupsfilter
