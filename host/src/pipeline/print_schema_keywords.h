#pragma once
/// The Print Schema keywords of the ticket features a user sets (JobFeedDirection,
/// PageOrientation, PageInputBin, PageMediaSize, JobOutputPaperSize), the paper sizes the
/// feed-direction filter knows by name, and the check of a value a user gives for one of these
/// features (on the command line, in a ticket file, or as a print server's job option); and the
/// platform names the filter compares the driver's "VP_Platform" with.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pipeline {

enum class TicketFeature { JobFeedDirection, PageOrientation, PageInputBin, PageMediaSize, JobOutputPaperSize };

/// "JobFeedDirection", ...
std::string_view FeatureName(TicketFeature feature);

/// How a name stands in a feature's vocabulary.
enum class NameKind {
  None,     ///< not one of the feature's names
  Keyword,  ///< a Print Schema keyword: written with the keywords prefix
  Private,  ///< a name the filter knows that is no keyword (Tray5): written with the driver's prefix
};

/// A paper size known by name, width and height in microns (0 for the names of no fixed size,
/// such as CustomMediaSize or SameAsPaperSize), with its standing as a PageMediaSize option and
/// as a JobOutputPaperSize option.
struct PaperSizeName {
  std::string_view name;
  long width;
  long height;
  NameKind media;
  NameKind output;
};

/// Every paper size name, the PageMediaSize ones first in the order in which a size is matched
/// to a name (the first within 500 microns both ways), then those of JobOutputPaperSize alone.
std::span<const PaperSizeName> PaperSizeNames();

/// The PageMediaSize name of a size: the first of PaperSizeNames() with a fixed size within
/// 500 microns of it both ways, or nullptr.
const PaperSizeName* MediaSizeNear(long width, long height);

/// How option stands among the feature's names (exact and case-sensitive, as the filter
/// compares them).
NameKind KindOf(TicketFeature feature, std::string_view option);

/// The Print Schema keywords of a feature whose keywords are few (feed direction, orientation,
/// input bin); empty for the paper sizes.
std::span<const std::string_view> FewKeywords(TicketFeature feature);

/// Whether the feature takes names of the driver's own besides its keywords (input bin and
/// the paper sizes; not the feed direction or the orientation).
bool TakesPrivateNames(TicketFeature feature);

/// Why a user's value for the feature would not select what the user meant, in words that
/// follow the value ("is not a JobFeedDirection keyword (LongEdgeFirst, ShortEdgeFirst)"), or
/// nothing when the filter will take it as given. A name that equals one of the feature's
/// names in another letter case is refused with that name suggested: the filter compares
/// names exactly, so it would not match. The value's syntax (a name, not markup) is the
/// caller's to check.
std::optional<std::string> OptionProblem(TicketFeature feature, std::string_view value);

/// The part of OptionProblem that holds for any ticket: a name that equals one of the
/// feature's names only in another letter case ("is not a PageInputBin name: did you mean
/// Tray5? ..."); nothing otherwise.
std::optional<std::string> LetterCaseProblem(TicketFeature feature, std::string_view value);

/// Why a "VP_Platform" value would not be the platform the user meant: one that equals a
/// platform the filter knows (DelvanA, DelvanB) only in another letter case, that platform
/// suggested; nothing for any other value, which the filter takes as another platform.
std::optional<std::string> PlatformProblem(std::string_view value);

}  // namespace pipeline
