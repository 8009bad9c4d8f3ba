#pragma once
/// The user's default print ticket ("PerUserPrintTicket"): a ticket file, or an empty ticket,
/// with the settings of the command line put in. Print Schema keywords are written with the
/// keywords prefix, any other option name with the driver's private prefix.
#include <optional>
#include <string>
#include <vector>

#include "pipeline/print_schema_keywords.h"

namespace pipeline {

struct TicketSettings {
  std::optional<std::string> feedDirection;    ///< JobFeedDirection
  std::optional<std::string> orientation;      ///< PageOrientation
  std::optional<std::string> inputBin;         ///< PageInputBin
  std::optional<std::string> mediaSize;        ///< PageMediaSize: a name or WxH in microns
  std::optional<std::string> outputPaperSize;  ///< JobOutputPaperSize

  bool Any() const { return feedDirection || orientation || inputBin || mediaSize || outputPaperSize; }
};

/// Whether the text can name an option in the ticket: letters, digits, '_', '-' and '.', not
/// beginning with a digit, '-' or '.' (a name, not markup).
bool IsOptionName(const std::string& text);

/// Why a user's value for the feature cannot stand in the ticket as the option it means, in
/// words that follow the value: not an option name, or what OptionProblem says of it; nothing
/// when the ticket takes it as given. The one check of a setting, whether a user gives it on
/// the command line or a print queue maps it from a job's attributes or the queue's PPD.
std::optional<std::string> SettingProblem(TicketFeature feature, const std::string& value);

/// Whether the text can be a namespace prefix in a ticket (the driver's private prefix): an
/// option name that does not begin with "xml" in any letter case.
bool IsNamespacePrefix(const std::string& text);

/// Why the text cannot be the driver's private prefix ("VP_OEMNsPrefix") in the user's ticket,
/// in words that follow it: no namespace prefix, or one of the prefixes the ticket gives the
/// Print Schema and XML Schema namespaces (psf, psk, xsi, xsd); nothing when it can.
std::optional<std::string> DriverPrefixProblem(const std::string& text);

/// A media size as "NAME" or "WxH" (microns): the option name and its dimensions; false when
/// the text is neither a known name of a fixed size nor two positive numbers. A size within
/// 500 microns of a known one takes its name, any other is CustomMediaSize.
bool ParseMediaSize(const std::string& text, std::string* name, long* width, long* height);

/// What a media size may be, for messages that follow the refused value.
inline constexpr const char* kMediaSizeForms =
    "not a media size: give a Print Schema name such as ISOA4 or NorthAmericaLetter, a name of the driver's own, "
    "or WxH in microns such as 210000x297000";

/// base: the ticket file's bytes, or nothing for the built-in empty ticket; source names it in
/// messages. A media size that is neither a known name nor WxH is the driver's own name, written
/// without a size. driverPrefix: the driver's private prefix without its colon ("ns0000" when the
/// driver configures none). Raises JobError for a base that is not a print ticket, or that
/// selects an option differing from a name the filter compares only in letter case (a feature
/// the settings replace aside). A base without settings to apply is returned byte for byte.
std::string BuildUserTicket(const std::optional<std::string>& base, const std::string& source,
                            const TicketSettings& settings, const std::string& driverPrefix);

/// The features a ticket selects an option of, by name without prefix ("PageInputBin"); empty
/// for text that is no ticket.
std::vector<std::string> SelectedFeatures(const std::string& ticket);

/// A feature of a ticket and the option it selects, both without prefix ("PageInputBin",
/// "Tray5"); the option empty when the feature has none.
struct SelectedOption {
  std::string feature, option;
};
/// The ticket's features and their options in document order; empty for text that is no ticket.
std::vector<SelectedOption> SelectedOptions(const std::string& ticket);

inline constexpr const char* kFrameworkNamespace =
    "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr const char* kKeywordsNamespace =
    "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
/// The namespace of the driver's private names in tickets this host writes.
inline constexpr const char* kDriverPrivateNamespace = "urn:xpsfilterpipe:driver-private-keywords";

}  // namespace pipeline
