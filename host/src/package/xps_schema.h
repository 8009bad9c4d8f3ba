/*
 * Holds the identifiers that tell the two dialects apart, with functions to choose and to
 * recognise them. The functions taking a Flavor give the one string belonging to that dialect,
 * while the is_ functions take a type found in a package and accept either dialect. Comparisons
 * are exact and case-sensitive. The views refer to string literals, so they stay valid for the
 * whole run and can be kept without copying.
 */
#pragma once

#include <string_view>

namespace xps {

/// The two dialects of the format: Microsoft XPS and ECMA-388 OpenXPS.
enum class Flavor { Xps, OpenXps };

namespace reltype {
inline constexpr std::string_view kStartXps = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline constexpr std::string_view kStartOxps = "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation";
inline constexpr std::string_view kPrintTicketXps = "http://schemas.microsoft.com/xps/2005/06/printticket";
inline constexpr std::string_view kPrintTicketOxps = "http://schemas.openxps.org/oxps/v1.0/printticket";
inline constexpr std::string_view kRequiredResourceXps = "http://schemas.microsoft.com/xps/2005/06/required-resource";
inline constexpr std::string_view kRequiredResourceOxps = "http://schemas.openxps.org/oxps/v1.0/required-resource";
// From here on the relationship types come from the packaging format, so one value serves both
// dialects.
inline constexpr std::string_view kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr std::string_view kThumbnail =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
// Ends in a slash because it is the common start of several types, not a type itself.
inline constexpr std::string_view kSignaturePrefix =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/";
}  // namespace reltype

namespace mediatype {
// The media types have no dialect pairs: a part's content type does not reveal its Flavor.
inline constexpr std::string_view kSequence = "application/vnd.ms-package.xps-fixeddocumentsequence+xml";
inline constexpr std::string_view kDocument = "application/vnd.ms-package.xps-fixeddocument+xml";
inline constexpr std::string_view kPage = "application/vnd.ms-package.xps-fixedpage+xml";
inline constexpr std::string_view kPrintTicket = "application/vnd.ms-printing.printticket+xml";
inline constexpr std::string_view kRelationships = "application/vnd.openxmlformats-package.relationships+xml";
// A prefix as well, to be compared with starts_with and not for equality.
inline constexpr std::string_view kSignaturePrefix = "application/vnd.openxmlformats-package.digital-signature-";
}  // namespace mediatype

namespace xmlns {
// The dialects differ in the namespace of their markup, while relationships and content types
// share theirs.
inline constexpr std::string_view kXps = "http://schemas.microsoft.com/xps/2005/06";
inline constexpr std::string_view kOxps = "http://schemas.openxps.org/oxps/v1.0";
inline constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
}  // namespace xmlns

// A value other than Xps selects OpenXPS, here and in the three functions like it, so a new Flavor
// would need a change in each.
inline std::string_view start_part_type(Flavor f) {
    return f == Flavor::Xps ? reltype::kStartXps : reltype::kStartOxps;
}
inline std::string_view print_ticket_type(Flavor f) {
    return f == Flavor::Xps ? reltype::kPrintTicketXps : reltype::kPrintTicketOxps;
}
inline std::string_view required_resource_type(Flavor f) {
    return f == Flavor::Xps ? reltype::kRequiredResourceXps : reltype::kRequiredResourceOxps;
}
inline std::string_view markup_namespace(Flavor f) { return f == Flavor::Xps ? xmlns::kXps : xmlns::kOxps; }

// Needs no Flavor, so a print ticket is recognised even where its type belongs to the other
// dialect.
inline bool is_print_ticket_type(std::string_view t) {
    return t == reltype::kPrintTicketXps || t == reltype::kPrintTicketOxps;
}
inline bool is_required_resource_type(std::string_view t) {
    return t == reltype::kRequiredResourceXps || t == reltype::kRequiredResourceOxps;
}
// Matches whatever follows the prefix, for example a type ending in digital-signature/origin.
inline bool is_signature_relationship_type(std::string_view t) { return t.starts_with(reltype::kSignaturePrefix); }

}  // namespace xps
