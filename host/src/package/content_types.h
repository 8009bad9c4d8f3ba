#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xps {

/// True for "type/subtype" followed by optional ";name=value" parameters (tokens or quoted
/// strings), as OPC allows: no comments, no white space inside the type or around "=".
bool is_valid_media_type(std::string_view media_type);
/// "type/subtype" lower-cased, without parameters; for comparisons.
std::string media_type_essence(std::string_view media_type);
bool same_media_type(std::string_view a, std::string_view b);
bool is_signature_media_type(std::string_view media_type);

/// The [Content_Types].xml stream: defaults by extension and overrides by part name.
class ContentTypes {
public:
    /// Parses the stream; PackageError (BadContentTypes / MalformedMarkup) when it does not.
    static ContentTypes parse(std::string_view xml, const std::string& part = "/[Content_Types].xml");
    /// Defaults where an extension maps to one content type among the parts, overrides otherwise.
    static ContentTypes for_parts(const std::vector<std::pair<std::string_view, std::string_view>>& parts);

    /// The content type of a part: its override, else the default of its extension.
    std::optional<std::string> find(std::string_view part_name) const;
    /// As find, without a copy; valid while this object lives.
    const std::string* lookup(std::string_view part_name) const;

    void add_default(std::string extension, std::string media_type);
    void add_override(std::string part_name, std::string media_type);

    std::string to_xml() const;

    /// Extension (as written) and type, keyed by lower-cased extension.
    const std::map<std::string, std::pair<std::string, std::string>>& defaults() const { return defaults_; }
    /// Part name (as written) and type, keyed by part key.
    const std::map<std::string, std::pair<std::string, std::string>>& overrides() const { return overrides_; }

private:
    std::map<std::string, std::pair<std::string, std::string>> defaults_;
    std::map<std::string, std::pair<std::string, std::string>> overrides_;
};

}  // namespace xps
