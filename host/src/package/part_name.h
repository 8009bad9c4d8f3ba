#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xps {

/// Part names are kept as the package spells them ("/Documents/1/FixedDocument.fdoc"), with
/// the leading slash; the zip item name is the part name without it.

/// "/" + item name.
std::string part_name_from_zip_item(std::string_view item);
/// The part name without its leading slash.
std::string zip_item_from_part_name(std::string_view part_name);

/// Decodes %HH escapes; nullopt when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

/// The key two names are equal under: percent-decoded, ASCII letters folded to lower case.
/// Names with malformed escapes keep them as written (folded), so they never equal a valid name.
std::string part_key(std::string_view part_name);

/// Why the name breaks OPC's part name rules, or nullopt when it is a valid part name:
/// starts with "/", no empty segment, no segment "." or ".." or ending in ".", no escaped
/// "/" or "\", only URI path characters (non-ASCII allowed as IRI characters), no trailing "/".
std::optional<std::string> part_name_violation(std::string_view part_name);

/// Resolves a relative or absolute reference (a relationship target, a Source attribute)
/// against the part it appears in, as a URI reference against its base URI. Query and
/// fragment are dropped. nullopt for references with a scheme or authority (not a part) or empty.
std::optional<std::string> resolve_part_reference(std::string_view source_part, std::string_view reference);

/// The relationships part of a part: "/a/b.xml" -> "/a/_rels/b.xml.rels"; "/" -> "/_rels/.rels".
std::string relationships_part_name(std::string_view source_part);
/// The inverse: the part whose relationships the part holds ("/" for the package), or nullopt
/// when the name is not a relationships part name.
std::optional<std::string> relationships_source(std::string_view rels_part);

/// The extension of the last segment, without the dot, as written (empty when none).
std::string_view part_extension(std::string_view part_name);

/// One piece of an interleaved part: "a/b.fpage/[3].piece" or "a/b.fpage/[4].last.piece".
struct PieceName {
    std::string item;  ///< the zip item name of the whole part ("a/b.fpage")
    unsigned index = 0;
    bool last = false;
};
/// Recognises a piece item name (case-insensitively); nullopt for an ordinary item.
std::optional<PieceName> parse_piece_name(std::string_view zip_item);

/// ASCII lower case.
std::string ascii_lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);

}  // namespace xps
