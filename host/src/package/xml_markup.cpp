#include "package/xml_markup.h"

#include <climits>

#include "package/package_error.h"

namespace xps {
namespace {

struct XmlString {
    xmlChar* text;
    ~XmlString() { xmlFree(text); }
};

}  // namespace

MarkupReader::MarkupReader(std::string data, std::string part) : data_(std::move(data)), part_(std::move(part)) {
    if (data_.size() > static_cast<std::size_t>(INT_MAX))
        throw PackageError(PackageRule::SizeLimit, part_, "markup too large to parse");
    // The markup is read whole within the reader's own limit (64 MiB by default): without
    // XML_PARSE_HUGE libxml2 stops a single text or attribute at 10 MB below that limit. No
    // entity is ever expanded, so the option opens no amplification.
    reader_ = xmlReaderForMemory(data_.data(), static_cast<int>(data_.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader_) throw PackageError(PackageRule::MalformedMarkup, part_, "cannot start an XML parser");
    xmlTextReaderSetStructuredErrorHandler(reader_, &MarkupReader::on_error, this);
}

MarkupReader::~MarkupReader() {
    if (reader_) xmlFreeTextReader(reader_);
}

void MarkupReader::on_error(void* self, xmlErrorPtr error) {
    auto* me = static_cast<MarkupReader*>(self);
    if (me->first_error_.empty() && error && error->message) {
        std::string text = error->message;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        me->first_error_ = "line " + std::to_string(error->line) + ": " + text;
    }
}

bool MarkupReader::next_element() {
    for (;;) {
        int ret = xmlTextReaderRead(reader_);
        if (ret == 0) {
            if (!first_error_.empty()) fail("markup is not well-formed");
            return false;
        }
        if (ret < 0) fail("markup is not well-formed");
        int type = xmlTextReaderNodeType(reader_);
        if (type == XML_READER_TYPE_DOCUMENT_TYPE)
            throw PackageError(PackageRule::MalformedMarkup, part_, "markup must not contain a document type declaration");
        if (type == XML_READER_TYPE_ENTITY_REFERENCE)
            throw PackageError(PackageRule::MalformedMarkup, part_, "markup must not reference entities");
        if (type == XML_READER_TYPE_ELEMENT) return true;
    }
}

int MarkupReader::depth() const { return xmlTextReaderDepth(reader_); }
bool MarkupReader::is_empty_element() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }

std::string MarkupReader::local_name() const {
    const xmlChar* name = xmlTextReaderConstLocalName(reader_);
    return name ? reinterpret_cast<const char*>(name) : "";
}

std::string MarkupReader::namespace_uri() const {
    const xmlChar* ns = xmlTextReaderConstNamespaceUri(reader_);
    return ns ? reinterpret_cast<const char*>(ns) : "";
}

std::optional<std::string> MarkupReader::attribute(const char* name) const {
    XmlString value{xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>(name))};
    if (!value.text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.text));
}

void MarkupReader::fail(const std::string& rule) const {
    std::string where = first_error_;
    if (where.empty()) where = "line " + std::to_string(xmlTextReaderGetParserLineNumber(reader_));
    throw PackageError(PackageRule::MalformedMarkup, part_, rule + " (" + where + ")");
}

std::string xml_escape_attribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace xps
