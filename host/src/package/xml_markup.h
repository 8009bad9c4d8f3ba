#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <libxml/xmlreader.h>

namespace xps {

/// Pull reader over one small XML part held in memory (content types, relationships,
/// sequence and document markup). No network, no DTD loading, no entity substitution; a
/// document type declaration is refused outright, as OPC forbids it. Every failure is a
/// PackageError (MalformedMarkup) naming the part.
class MarkupReader {
public:
    /// Keeps its own copy of the data: libxml2 reads from it while the reader lives.
    MarkupReader(std::string data, std::string part);
    MarkupReader(const MarkupReader&) = delete;
    MarkupReader& operator=(const MarkupReader&) = delete;
    ~MarkupReader();

    /// Moves to the next element start tag; false at the end of the document.
    bool next_element();
    int depth() const;
    bool is_empty_element() const;
    std::string local_name() const;
    std::string namespace_uri() const;
    /// The attribute of that qualified name (unprefixed for the format's own attributes), if present.
    std::optional<std::string> attribute(const char* name) const;
    /// Raises MalformedMarkup with the reader's position.
    [[noreturn]] void fail(const std::string& rule) const;
    const std::string& part() const { return part_; }

private:
    static void on_error(void* self, xmlErrorPtr error);
    std::string data_;
    xmlTextReaderPtr reader_ = nullptr;
    std::string part_;
    std::string first_error_;
};

/// Escapes text for an attribute value in double quotes.
std::string xml_escape_attribute(std::string_view text);

}  // namespace xps
