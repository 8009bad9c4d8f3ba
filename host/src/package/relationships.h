#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xps {

/// One relationship of a part (or of the package, whose source is "/").
struct Relationship {
    std::string id;
    std::string type;
    std::string target;       ///< as written
    bool external = false;    ///< TargetMode="External"
    std::string target_part;  ///< internal targets: the resolved part name; empty when it is not one
};

/// Parses a relationships part belonging to source_part ("/" for the package).
/// PackageError (MalformedMarkup, BadRelationship) when it does not parse, an attribute is
/// missing, an Id repeats or a TargetMode is unknown.
std::vector<Relationship> parse_relationships(std::string xml, const std::string& rels_part,
                                              std::string_view source_part);

/// Serialises relationships; internal targets are written as their part names (absolute).
std::string relationships_to_xml(const std::vector<Relationship>& relationships);

/// The first relationship of a type, or nullptr.
const Relationship* find_relationship(const std::vector<Relationship>& relationships, std::string_view type);

}  // namespace xps
