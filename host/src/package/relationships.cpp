/*
 * Converts a relationships part between XML and a list of Relationship values, and looks entries
 * up by type. Parsing is strict about the root, the required attributes, unique Ids and
 * TargetMode, and throws PackageError at the first breach, so a caller gets a full list or none.
 * Internal targets are resolved while parsing, and writing prefers that resolved name to the
 * original text. Type URIs are held as views, either into the constant table or into a shared
 * string.
 */
#include "package/relationships.h"

#include <set>

#include "package/package_error.h"
#include "package/part_name.h"
#include "package/xml_markup.h"
#include "package/xps_schema.h"

namespace xps {

namespace {

// The types a package repeats for every page or part, and the format's other own types.
constexpr std::string_view kKnownTypes[] = {
    reltype::kRequiredResourceXps,
    reltype::kRequiredResourceOxps,
    reltype::kPrintTicketXps,
    reltype::kPrintTicketOxps,
    reltype::kStartXps,
    reltype::kStartOxps,
    reltype::kCoreProperties,
    reltype::kThumbnail,
    "http://schemas.microsoft.com/xps/2005/06/storyfragments",
    "http://schemas.openxps.org/oxps/v1.0/storyfragments",
    "http://schemas.microsoft.com/xps/2005/06/documentstructure",
    "http://schemas.openxps.org/oxps/v1.0/documentstructure",
    "http://schemas.microsoft.com/xps/2005/06/restricted-font",
    "http://schemas.openxps.org/oxps/v1.0/restricted-font",
    "http://schemas.microsoft.com/xps/2005/06/discard-control",
    "http://schemas.openxps.org/oxps/v1.0/discard-control",
};

}  // namespace

// A known URI costs no allocation: the view points at constant text that lives as long as the
// program. An empty one leaves both members at their defaults.
RelationshipType::RelationshipType(std::string_view uri) {
    for (std::string_view known : kKnownTypes)
        if (known == uri) {
            view_ = known;
            return;
        }
    if (uri.empty()) return;
    // The string sits on the heap behind a shared pointer, so its characters keep their address
    // when the pointer is copied or moved, and view_ stays valid.
    own_ = std::make_shared<const std::string>(uri);
    view_ = *own_;
}

// source_part is the part that owns the relationships, or "/" for the package; relative targets
// are resolved against it. rels_part serves the reader and the error messages.
std::vector<Relationship> parse_relationships(std::string xml, const std::string& rels_part,
                                              std::string_view source_part) {
    std::vector<Relationship> out;
    MarkupReader reader(std::move(xml), rels_part);
    if (!reader.next_element() || reader.local_name() != "Relationships" ||
        reader.namespace_uri() != xmlns::kRelationships)
        throw PackageError(PackageRule::MalformedMarkup, rels_part,
                           "the root element must be Relationships in the relationships namespace");
    std::set<std::string> ids;
    while (reader.next_element()) {
        // Direct children of the root are at depth 1; elements nested deeper are passed over
        // without a check.
        if (reader.depth() != 1) continue;
        if (reader.local_name() != "Relationship" || reader.namespace_uri() != xmlns::kRelationships)
            throw PackageError(PackageRule::MalformedMarkup, rels_part, "unexpected element " + reader.local_name());
        Relationship rel;
        auto id = reader.attribute("Id");
        auto type = reader.attribute("Type");
        auto target = reader.attribute("Target");
        // Target has to be present but may be empty, while Id and Type must also have content.
        if (!id || id->empty() || !type || type->empty() || !target)
            throw PackageError(PackageRule::BadRelationship, rels_part, "a Relationship needs Id, Type and Target");
        // insert reports false for an Id already in the set; the comparison is exact, so "R1" and
        // "r1" are different Ids.
        if (!ids.insert(*id).second)
            throw PackageError(PackageRule::BadRelationship, rels_part, "relationship Id \"" + *id + "\" is used twice");
        rel.id = *id;
        rel.type = *type;
        rel.target = *target;
        auto mode = reader.attribute("TargetMode");
        // A missing TargetMode means Internal. Values are matched with their case, so "external"
        // is rejected.
        if (!mode || *mode == "Internal") {
            rel.external = false;
        } else if (*mode == "External") {
            rel.external = true;
        } else {
            throw PackageError(PackageRule::BadRelationship, rels_part, "unknown TargetMode \"" + *mode + "\"");
        }
        if (!rel.external) {
            // The package's relationships resolve against the package root.
            auto resolved = resolve_part_reference(source_part == "/" ? std::string_view("/x") : source_part, rel.target);
            // A target that does not resolve to a part is no error here: the relationship is kept
            // with its text in target and target_part empty.
            if (resolved) rel.target_part = *resolved;
        }
        out.push_back(std::move(rel));
    }
    out.shrink_to_fit();  // kept for every part of the package: no spare capacity per part
    return out;
}

// Keeps the order of the list; an empty list gives a root element with no children. Ids are not
// checked for duplicates, which parse_relationships would refuse on reading the result.
std::string relationships_to_xml(const std::vector<Relationship>& relationships) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"";
    out += xmlns::kRelationships;
    out += "\">";
    for (const auto& rel : relationships) {
        // A resolved internal target is written as an absolute part name, so it no longer depends
        // on where the source part sits. For a source "/a/b.xml", the target "c.xml" comes out as
        // "/a/c.xml".
        const std::string& target = !rel.external && !rel.target_part.empty() ? rel.target_part : rel.target;
        out += "<Relationship Id=\"" + xml_escape_attribute(rel.id) + "\" Type=\"" + xml_escape_attribute(rel.type.view()) +
               "\" Target=\"" + xml_escape_attribute(target) + "\"";
        // Internal is the default when the attribute is absent, so just the external case is
        // spelled out.
        if (rel.external) out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// Returns the first match in list order, or null. The pointer refers into the caller's vector and
// is valid until that vector is changed or destroyed.
const Relationship* find_relationship(const std::vector<Relationship>& relationships, std::string_view type) {
    for (const auto& rel : relationships)
        if (rel.type == type) return &rel;
    return nullptr;
}

}  // namespace xps
