#include "package/content_types.h"

#include "package/package_error.h"
#include "package/part_name.h"
#include "package/xml_markup.h"
#include "package/xps_schema.h"

namespace xps {
namespace {

bool is_token_char(unsigned char c) {
    if (c <= 32 || c >= 127) return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
    case '"': case '/': case '[': case ']': case '?': case '=': case '{': case '}':
        return false;
    default:
        return true;
    }
}

size_t scan_token(std::string_view s, size_t pos) {
    while (pos < s.size() && is_token_char(static_cast<unsigned char>(s[pos]))) ++pos;
    return pos;
}

}  // namespace

bool is_valid_media_type(std::string_view s) {
    size_t p = scan_token(s, 0);
    if (p == 0 || p >= s.size() || s[p] != '/') return false;
    size_t q = scan_token(s, p + 1);
    if (q == p + 1) return false;
    p = q;
    while (p < s.size()) {
        if (s[p] != ';') return false;
        ++p;
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;  // "; charset=..." is common
        q = scan_token(s, p);
        if (q == p || q >= s.size() || s[q] != '=') return false;
        p = q + 1;
        if (p < s.size() && s[p] == '"') {
            ++p;
            while (p < s.size() && s[p] != '"') {
                if (s[p] == '\\') ++p;
                ++p;
            }
            if (p >= s.size()) return false;
            ++p;
        } else {
            q = scan_token(s, p);
            if (q == p) return false;
            p = q;
        }
    }
    return true;
}

std::string media_type_essence(std::string_view media_type) {
    auto semi = media_type.find(';');
    return ascii_lower(media_type.substr(0, semi));
}

bool same_media_type(std::string_view a, std::string_view b) {
    // Called for every page: compares without building the lower-cased copies.
    return iequals(a.substr(0, a.find(';')), b.substr(0, b.find(';')));
}

bool is_signature_media_type(std::string_view media_type) {
    return media_type_essence(media_type).starts_with(mediatype::kSignaturePrefix);
}

ContentTypes ContentTypes::parse(std::string_view xml, const std::string& part) {
    ContentTypes types;
    MarkupReader reader(std::string(xml), part);
    if (!reader.next_element() || reader.local_name() != "Types" || reader.namespace_uri() != xmlns::kContentTypes)
        throw PackageError(PackageRule::BadContentTypes, part, "the root element must be Types in the content types namespace");
    while (reader.next_element()) {
        if (reader.depth() != 1) continue;
        std::string name = reader.local_name();
        if (reader.namespace_uri() != xmlns::kContentTypes)
            throw PackageError(PackageRule::BadContentTypes, part, "unexpected element " + name);
        auto type = reader.attribute("ContentType");
        if (!type || !is_valid_media_type(*type))
            throw PackageError(PackageRule::BadContentTypes, part,
                               name + " has a content type that does not parse: \"" + type.value_or("") + "\"");
        if (name == "Default") {
            auto ext = reader.attribute("Extension");
            if (!ext || ext->empty())
                throw PackageError(PackageRule::BadContentTypes, part, "Default without an Extension");
            std::string key = ascii_lower(*ext);
            if (types.defaults_.count(key))
                throw PackageError(PackageRule::BadContentTypes, part, "two Default entries for extension \"" + *ext + "\"");
            types.defaults_.emplace(key, std::make_pair(*ext, *type));
        } else if (name == "Override") {
            auto name_attr = reader.attribute("PartName");
            if (!name_attr)
                throw PackageError(PackageRule::BadContentTypes, part, "Override without a PartName");
            if (auto why = part_name_violation(*name_attr))
                throw PackageError(PackageRule::BadContentTypes, part, "Override PartName \"" + *name_attr + "\": " + *why);
            std::string key = part_key(*name_attr);
            if (types.overrides_.count(key))
                throw PackageError(PackageRule::BadContentTypes, part, "two Override entries for \"" + *name_attr + "\"");
            types.overrides_.emplace(key, std::make_pair(*name_attr, *type));
        } else {
            throw PackageError(PackageRule::BadContentTypes, part, "unexpected element " + name);
        }
    }
    return types;
}

ContentTypes ContentTypes::for_parts(const std::vector<std::pair<std::string_view, std::string_view>>& parts) {
    // extension key -> (extension as first written, type, ambiguous)
    struct Ext {
        std::string spelled;
        std::string type;
        bool ambiguous = false;
    };
    std::map<std::string, Ext> by_ext;
    for (const auto& [name, type] : parts) {
        std::string_view ext = part_extension(name);
        if (ext.empty()) continue;
        auto [it, inserted] = by_ext.try_emplace(ascii_lower(ext), Ext{std::string(ext), std::string(type)});
        if (!inserted && it->second.type != type) it->second.ambiguous = true;
    }
    ContentTypes types;
    for (const auto& [key, ext] : by_ext)
        if (!ext.ambiguous) types.add_default(ext.spelled, ext.type);
    for (const auto& [name, type] : parts) {
        std::string_view ext = part_extension(name);
        if (ext.empty() || by_ext[ascii_lower(ext)].ambiguous) types.add_override(std::string(name), std::string(type));
    }
    return types;
}

std::optional<std::string> ContentTypes::find(std::string_view part_name) const {
    const std::string* type = lookup(part_name);
    return type ? std::optional<std::string>(*type) : std::nullopt;
}

const std::string* ContentTypes::lookup(std::string_view part_name) const {
    if (!overrides_.empty()) {
        if (auto it = overrides_.find(part_key(part_name)); it != overrides_.end()) return &it->second.second;
    }
    std::string_view ext = part_extension(part_name);
    if (ext.empty()) return nullptr;
    if (auto it = defaults_.find(ascii_lower(ext)); it != defaults_.end()) return &it->second.second;
    return nullptr;
}

void ContentTypes::add_default(std::string extension, std::string media_type) {
    std::string key = ascii_lower(extension);
    defaults_[key] = {std::move(extension), std::move(media_type)};
}

void ContentTypes::add_override(std::string part_name, std::string media_type) {
    std::string key = part_key(part_name);
    overrides_[key] = {std::move(part_name), std::move(media_type)};
}

std::string ContentTypes::to_xml() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"";
    out += xmlns::kContentTypes;
    out += "\">";
    for (const auto& [key, entry] : defaults_) {
        out += "<Default Extension=\"" + xml_escape_attribute(entry.first) + "\" ContentType=\"" +
               xml_escape_attribute(entry.second) + "\"/>";
    }
    for (const auto& [key, entry] : overrides_) {
        out += "<Override PartName=\"" + xml_escape_attribute(entry.first) + "\" ContentType=\"" +
               xml_escape_attribute(entry.second) + "\"/>";
    }
    out += "</Types>";
    return out;
}

}  // namespace xps
