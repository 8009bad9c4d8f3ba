/*
 * Compares, validates, resolves and derives part names as plain text, with no state kept between
 * calls. Names are absolute and start with "/", while zip items lack that slash, so two small
 * functions convert between the forms. A reference is joined to the folder of its source part and
 * then has its dot segments removed; the result is neither validated nor decoded, which is left to
 * the caller. Names are looked up through part_key, which gives equivalent spellings one key.
 * Functions that can reject their input return an empty optional, except part_name_violation,
 * where an empty optional means the name is valid.
 */
#include "package/part_name.h"

#include <charconv>
#include <vector>

namespace xps {
namespace {

// Gives -1 for a character that is not a hex digit, so callers test both digits of an escape for a
// negative value before combining them.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes an unsigned char because a signed one could never reach 0x80. "%" is not accepted here;
// part_name_violation handles escapes before it asks.
bool is_pchar(unsigned char c) {
    if (c >= 0x80) return true;  // IRI characters, UTF-8 encoded
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':                                     // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':       // sub-delims
    case '+': case ',': case ';': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

// RFC 3986 5.2.4 on an absolute path; ".." above the root stays at the root.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    bool trailing_slash = false;
    size_t pos = 1;  // path starts with '/'
    // The "<=" lets a path ending in "/" yield one last empty segment, which puts the slash back:
    // "/a/" stays "/a/".
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view seg = path.substr(pos, end - pos);
        bool is_last = end == path.size();
        if (seg == ".") {
            trailing_slash = is_last;
        } else if (seg == "..") {
            if (!out.empty()) out.pop_back();
            // A final "." or ".." names a folder, so the result keeps a slash at its end:
            // "/a/b/.." becomes "/a/".
            trailing_slash = is_last;
        } else {
            out.push_back(seg);
            trailing_slash = false;
        }
        pos = end + 1;
    }
    std::string result;
    for (auto seg : out) {
        result += '/';
        result += seg;
    }
    if (result.empty() || trailing_slash) result += '/';
    return result;
}

}  // namespace

// Folds ASCII letters only, whatever the locale; UTF-8 bytes pass through unchanged.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string part_name_from_zip_item(std::string_view item) { return "/" + std::string(item); }

// Removes one leading slash at most; a name without one comes back as it is.
std::string zip_item_from_part_name(std::string_view part_name) {
    if (!part_name.empty() && part_name.front() == '/') part_name.remove_prefix(1);
    return std::string(part_name);
}

// One malformed or cut-off escape rejects the whole text. The decoded bytes are not checked, so
// they need not be valid UTF-8.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Two names denote the same part when their keys are equal: "/A%42.png" and "/ab.png" both give
// "/ab.png". PartIndex hashes and compares these keys, so a change here changes which names match.
std::string part_key(std::string_view part_name) {
    // One pass: decode escapes and fold case; called for every lookup, so kept cheap.
    std::string out;
    out.resize(part_name.size());
    std::size_t n = 0;
    const std::size_t size = part_name.size();
    for (std::size_t i = 0; i < size; ++i) {
        char c = part_name[i];
        if (c == '%') {
            int hi = i + 2 < size ? hex_value(part_name[i + 1]) : -1;
            int lo = i + 2 < size ? hex_value(part_name[i + 2]) : -1;
            // Drops what was decoded so far, so valid escapes earlier in the name stay escaped in
            // the key too.
            if (hi < 0 || lo < 0) return ascii_lower(part_name);  // malformed: compare as written
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Folding has to follow decoding, or "%41" would give "A" and not match "a".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out[n++] = c;
    }
    out.resize(n);
    return out;
}

// Returns the first rule broken, as text for a message.
std::optional<std::string> part_name_violation(std::string_view name) {
    if (name.empty() || name.front() != '/') return "a part name must start with \"/\"";
    if (name.size() == 1) return "a part name must have at least one segment";
    if (name.back() == '/') return "a part name must not end with \"/\"";
    size_t pos = 1;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string_view::npos) end = name.size();
        std::string_view seg = name.substr(pos, end - pos);
        if (seg.empty()) return "a part name must not have empty segments";
        if (seg == "." || seg == "..") return "a part name must not have \".\" or \"..\" segments";
        if (seg.back() == '.') return "a part name segment must not end with \".\"";
        for (size_t i = 0; i < seg.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(seg[i]);
            if (c == '%') {
                // Measured against the segment, not the name, so an escape cannot run across a
                // "/".
                if (i + 2 >= seg.size()) return "a part name has a malformed percent escape";
                int hi = hex_value(seg[i + 1]), lo = hex_value(seg[i + 2]);
                if (hi < 0 || lo < 0) return "a part name has a malformed percent escape";
                int v = hi * 16 + lo;
                // Once decoded, these would act as separators and change how the name splits into
                // segments.
                if (v == '/' || v == '\\') return "a part name must not contain an escaped \"/\" or \"\\\" (%2F, %5C)";
                i += 2;
                continue;
            }
            if (!is_pchar(c)) return "a part name must not contain the character '" + std::string(1, static_cast<char>(c)) + "'";
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> resolve_part_reference(std::string_view source_part, std::string_view ref) {
    // Cut first, so that a colon in a query or fragment is not taken for the end of a scheme. A
    // reference that is only a fragment becomes empty and gives no part.
    if (auto cut = ref.find_first_of("?#"); cut != std::string_view::npos) ref = ref.substr(0, cut);
    if (ref.empty()) return std::nullopt;
    if (ref.starts_with("//")) return std::nullopt;  // authority: not in this package
    // A scheme is letters, digits, "+", "-", "." before the first ":" that comes before any "/".
    if (auto colon = ref.find(':'); colon != std::string_view::npos) {
        auto slash = ref.find('/');
        if (slash == std::string_view::npos || colon < slash) return std::nullopt;
    }
    std::string merged;
    if (ref.front() == '/') {
        merged = std::string(ref);
    } else {
        // From "/D/Pages/1.fpage", the reference "../Res/a.png" merges to "/D/Pages/../Res/a.png"
        // and resolves to "/D/Res/a.png".
        auto slash = source_part.rfind('/');
        merged = std::string(slash == std::string_view::npos ? std::string_view("/") : source_part.substr(0, slash + 1));
        merged += ref;
    }
    return remove_dot_segments(merged);
}

// "/D/1.fpage" gives "/D/_rels/1.fpage.rels"; the package itself, "/" or empty, has a fixed name.
std::string relationships_part_name(std::string_view source_part) {
    if (source_part == "/" || source_part.empty()) return "/_rels/.rels";
    auto slash = source_part.rfind('/');
    std::string dir(source_part.substr(0, slash + 1));
    return dir + "_rels/" + std::string(source_part.substr(slash + 1)) + ".rels";
}

// Inverse of relationships_part_name; empty when the name does not have the form of a
// relationships part.
std::optional<std::string> relationships_source(std::string_view rels_part) {
    if (iequals(rels_part, "/_rels/.rels")) return std::string("/");
    auto slash = rels_part.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view file = rels_part.substr(slash + 1);
    std::string_view dir = rels_part.substr(0, slash);  // ".../_rels"
    // A bare ".rels" has no source name before the suffix; the package's own was matched above.
    if (file.size() <= 5 || !iequals(file.substr(file.size() - 5), ".rels")) return std::nullopt;
    if (dir.size() < 6 || !iequals(dir.substr(dir.size() - 6), "/_rels")) return std::nullopt;
    std::string src(dir.substr(0, dir.size() - 5));  // keeps the "/" before "_rels"
    src += file.substr(0, file.size() - 5);
    return src;
}

// The result has no dot, keeps its case and points into the argument, so it must not outlive that
// text. Dots in folder names do not count.
std::string_view part_extension(std::string_view part_name) {
    auto slash = part_name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? part_name : part_name.substr(slash + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    return last.substr(dot + 1);
}

// Splits "Pages/1.fpage/[2].last.piece" into item "Pages/1.fpage", index 2 and the last flag.
// Whether the pieces form a full run is not checked here.
std::optional<PieceName> parse_piece_name(std::string_view item) {
    auto slash = item.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    std::string_view last = item.substr(slash + 1);
    if (last.size() < 3 || last.front() != '[') return std::nullopt;
    auto close = last.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    std::string_view digits = last.substr(1, close - 1);
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;  // "[01]" is not a piece
    std::string_view rest = last.substr(close + 1);
    PieceName piece;
    if (iequals(rest, ".piece")) {
        piece.last = false;
    } else if (iequals(rest, ".last.piece")) {
        piece.last = true;
    } else {
        return std::nullopt;
    }
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), piece.index);
    // Digits alone can still be too large for the index, which from_chars reports as an error.
    if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    piece.item = std::string(item.substr(0, slash));
    return piece;
}

}  // namespace xps
