#pragma once
// Private to the MSXML stand-in: text conversion, the secured push-parse driver, and the
// factories the class registration uses.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "com/combase.h"
#include "msxml/msxml6.h"

namespace msxml {

class SharedSelections;  // dom_private.h

// ---- text (xml_text.cpp) ----

/// Decodes UTF-8 into wchar_t code points; out must hold n characters. Stops at a truncated
/// sequence. libxml2 only hands over validated UTF-8, so no other checks are made.
std::size_t Utf8ToWide(const unsigned char* s, std::size_t n, wchar_t* out) noexcept;
/// Utf8ToWide for an attribute value as libxml2 reports it without entity substitution: it hands
/// a literal ampersand over as "&#38;" (for a tree builder to re-read), which becomes "&" again.
/// No other reference can remain, since DTDs are refused.
std::size_t Utf8AttributeValueToWide(const unsigned char* s, std::size_t n, wchar_t* out) noexcept;
/// Encodes code points as UTF-8; a UTF-16 surrogate pair is joined, anything else that is no
/// scalar value becomes U+FFFD.
void AppendUtf8(std::string& out, const wchar_t* s, std::size_t n);
inline std::string ToUtf8(const wchar_t* s, std::size_t n) {
  std::string out;
  AppendUtf8(out, s, n);
  return out;
}
/// A BSTR (null is the empty text) as UTF-8.
std::string BstrToUtf8(BSTR text);
/// A new BSTR holding UTF-8 text (null text gives the empty BSTR); null when out of memory.
BSTR Utf8ToBstr(const xmlChar* text);
BSTR Utf8ToBstr(const char* text, std::size_t n);
/// Stores Utf8ToBstr(text) into *out: S_OK, E_POINTER or E_OUTOFMEMORY.
HRESULT Utf8ToBstrOut(const xmlChar* text, BSTR* out);
std::wstring Utf8ToWString(const xmlChar* text);
/// Utf8ToWString of a value in libxml2's form: "&#38;" becomes "&" (Utf8AttributeValueToWide).
std::wstring Utf8ValueToWString(const xmlChar* text);

/// A reusable wchar_t buffer: grows, never shrinks, so the hot path does not allocate.
class WideBuffer {
 public:
  wchar_t* Reserve(std::size_t n) {
    if (n > m_capacity) {
      std::size_t capacity = m_capacity ? m_capacity : 256;
      while (capacity < n) capacity *= 2;
      m_data.reset(new wchar_t[capacity]);
      m_capacity = capacity;
    }
    return m_data.get();
  }
  /// Converts UTF-8 into the buffer, zero-terminated; returns the length in characters.
  int Convert(const xmlChar* s, std::size_t n) {
    wchar_t* out = Reserve(n + 1);
    const std::size_t length = Utf8ToWide(s, n, out);
    out[length] = L'\0';
    return static_cast<int>(length);
  }
  const wchar_t* Data() const noexcept { return m_data.get(); }

 private:
  std::unique_ptr<wchar_t[]> m_data;
  std::size_t m_capacity = 0;
};

// ---- parsing (xml_parse.cpp) ----

/// Open elements a document may nest; deeper markup fails with XML_E_TOO_DEEP. libxml2's push
/// parser has no depth bound of its own, so both readers count here.
constexpr int kMaxElementDepth = 256;
/// Bytes pulled from a stream per read: a stream that fails (a cancelled job's) is met after at
/// most this many more bytes.
constexpr std::size_t kChunkSize = 64 * 1024;
/// The largest chunk fed while one tag is still incomplete.
constexpr std::size_t kMaxChunkSize = 256u << 20;
/// Attributes and namespace declarations one element may carry, far above any real page;
/// more fail with XML_E_TOO_MANY_ATTRIBUTES. libxml2 checks an element's attributes against
/// each other in quadratic time, so a tag still arriving is counted before it is parsed.
constexpr int kMaxAttributesPerElement = 10000;

/// The options every parse uses: no network, no entity substitution, no DTD loading; libxml2's
/// size limits lifted (megabyte attribute values occur in fixed pages) since DTDs are refused
/// outright, so no entity can be declared, and depth is bounded by ParseControl.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

/// What a parse's own callbacks decided: a stop with a code, the element depth, and whether
/// the markup broke a rule of namespaces.
struct ParseControl {
  xmlParserCtxtPtr ctxt = nullptr;
  HRESULT stopCode = S_OK;
  int depth = 0;
  // Set by RecordParseError. libxml2's own flag for this also counts a namespace name that is
  // no valid URI, which the namespace rules do not ask for.
  bool namespaceError = false;
  // MSXML's code for the first error libxml2 reported, S_OK while there is none.
  HRESULT markupError = S_OK;

  /// Well-formed so far, namespaces included.
  bool WellFormed(xmlParserCtxtPtr parsing) const noexcept { return parsing->wellFormed && !namespaceError; }
  void Stop(HRESULT hr) noexcept {
    if (stopCode == S_OK) stopCode = hr;
    if (ctxt) xmlStopParser(ctxt);
  }
  /// Refuses an element of more attributes and declarations than the bound.
  bool AcceptAttributes(int count) noexcept {
    if (count <= kMaxAttributesPerElement) return true;
    Stop(XML_E_TOO_MANY_ATTRIBUTES);
    return false;
  }
  bool EnterElement() noexcept {
    if (++depth > kMaxElementDepth) {
      Stop(XML_E_TOO_DEEP);
      return false;
    }
    return true;
  }
  void LeaveElement() noexcept { --depth; }
};

/// Where a parse gets its bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Fills up to cb bytes; *read == 0 means the end.
  virtual HRESULT Read(char* buffer, ULONG cb, ULONG* read) = 0;
};

class StreamSource final : public ByteSource {
 public:
  explicit StreamSource(ISequentialStream* stream) : m_stream(stream) {}
  HRESULT Read(char* buffer, ULONG cb, ULONG* read) override;

 private:
  ISequentialStream* m_stream;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const char* data, std::size_t size) : m_data(data), m_left(size) {}
  HRESULT Read(char* buffer, ULONG cb, ULONG* read) override;

 private:
  const char* m_data;
  std::size_t m_left;
};

struct ParserCtxtDeleter {
  void operator()(xmlParserCtxtPtr ctxt) const noexcept;  // frees ctxt->myDoc too
};
using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter>;

/// Runs a push parse of source through sax (userData null: the context itself is the user
/// data, as libxml2's tree builder wants). control.ctxt is set while it runs and ctxt->_private
/// points at control. Returns S_OK for a well-formed document, control's stop code, a read
/// failure of the source, or XML_E_NOT_WELL_FORMED. The context is handed back in *done (also on
/// failure) so that a tree builder can take the document.
HRESULT RunPushParse(ByteSource& source, xmlSAXHandler& sax, void* userData, int options, ParseControl& control,
                     ParserCtxtPtr* done);
/// While alive, libxml2's messages that bypass the structured error handler (such as "encoding
/// error : input conversion failed") go nowhere instead of to stderr; the thread's previous
/// handler comes back after. The parse's failure is reported by its code alone.
class QuietGenericErrors {
 public:
  QuietGenericErrors() noexcept;
  ~QuietGenericErrors();
  QuietGenericErrors(const QuietGenericErrors&) = delete;
  QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc m_previous;
  void* m_previousContext;
};

/// MSXML 6's code for libxml2's error code, given where the parser stood when it was reported
/// (its state, how many elements were open, whether markup it had not parsed was left);
/// XML_E_NOT_WELL_FORMED for kinds MSXML has no code of its own for.
HRESULT MarkupErrorCode(int libxmlCode, int parserState, int openElements, bool markupLeft) noexcept;

/// The result of a parse that has been fed to its end (or stopped).
HRESULT ParseResult(xmlParserCtxtPtr ctxt, const ParseControl& control);

/// libxml2's tree builder with DTDs refused and depth bounded; user data is the context.
void InitTreeBuilder(xmlSAXHandler& sax);
/// Completes an element that the tree builder has just made from the start tag at whose end the
/// parser stands: its declarations' namespace names decoded (libxml2 keeps a literal ampersand
/// as "&#38;") and, read from the tag, where each declaration stood among the attributes.
void FinishParsedElement(xmlParserCtxtPtr ctxt, xmlNodePtr element) noexcept;
/// Discards libxml2's error reports: failures are returned as codes.
void IgnoreStructuredError(void* userData, xmlErrorPtr error);
/// The structured error handler of every parse: nothing is shown, and a broken namespace rule is
/// kept in the ParseControl that the parser context's _private points at. A namespace name that
/// is no valid URI is no error (libxml2 reports one; a namespace name is any text).
void RecordParseError(void* userData, xmlErrorPtr error);
/// Parses a whole document into a tree (load, loadXML). On success *doc owns the new document,
/// and *shared is what selections found in trees of its bytes (null when they are not kept).
HRESULT ParseDocument(ByteSource& source, int extraOptions, xmlDocPtr* doc, std::shared_ptr<SharedSelections>* shared);

// ---- parsed trees kept by their bytes (parsed_document_memo.cpp) ----
//
// Per thread, a few recently parsed documents of up to kMaxParsedMemoInput bytes each are kept
// with the exact bytes and options they were parsed from; a parse of the same bytes with the same
// options gets a copy of that tree, which is what the parse would have built.

constexpr std::size_t kMaxParsedMemoInput = 32 * 1024;
bool ParsedTreeKept(std::string_view bytes, int options) noexcept;
/// A new copy of the tree kept for bytes and options, and in *shared what selections found in
/// the trees made from it; null when there is none (or no memory).
xmlDocPtr CopyOfParsedTree(std::string_view bytes, int options, std::shared_ptr<SharedSelections>* shared) noexcept;
/// Keeps a copy of parsed, the tree of a successful parse of bytes with options; *shared is
/// then what selections find in the trees made from it, parsed included (else null).
void KeepParsedTree(std::string_view bytes, int options, xmlDocPtr parsed,
                    std::shared_ptr<SharedSelections>* shared) noexcept;

/// A QueryInterface answer for a VARIANT holding a stream: ISequentialStream, else IStream.
HRESULT StreamFromVariant(const VARIANT& source, ISequentialStream** stream);

// ---- objects (registration.cpp uses these) ----
HRESULT CreateDOMDocument(REFIID riid, void** ppv);
HRESULT CreateSAXXMLReader(REFIID riid, void** ppv);

}  // namespace msxml
