#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xps {

/// A relationship's type URI. The format's own types, which a package of many pages repeats
/// for every page, are held as views of constants; any other type in a string of its own,
/// shared by the copies.
class RelationshipType {
public:
    RelationshipType() = default;
    RelationshipType(std::string_view uri);  // NOLINT: a type is its URI
    RelationshipType(const std::string& uri) : RelationshipType(std::string_view(uri)) {}
    RelationshipType(const char* uri) : RelationshipType(std::string_view(uri)) {}
    RelationshipType(const RelationshipType&) = default;
    RelationshipType& operator=(const RelationshipType&) = default;
    // A moved-from type is empty, not a view of a string it no longer shares.
    RelationshipType(RelationshipType&& other) noexcept
        : view_(std::exchange(other.view_, {})), own_(std::move(other.own_)) {}
    RelationshipType& operator=(RelationshipType&& other) noexcept {
        view_ = std::exchange(other.view_, {});
        own_ = std::move(other.own_);
        return *this;
    }

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }  // NOLINT
    bool empty() const { return view_.empty(); }
    friend bool operator==(const RelationshipType& a, const RelationshipType& b) { return a.view_ == b.view_; }
    friend bool operator==(const RelationshipType& a, std::string_view b) { return a.view_ == b; }
    friend bool operator==(const RelationshipType& a, const std::string& b) { return a.view_ == b; }
    friend bool operator==(const RelationshipType& a, const char* b) { return a.view_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const RelationshipType& t) { return out << t.view_; }

private:
    std::string_view view_;                  // into a constant or into own_
    std::shared_ptr<const std::string> own_;
};

/// One relationship of a part (or of the package, whose source is "/").
struct Relationship {
    std::string id;
    RelationshipType type;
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
