// The secured push-parse driver shared by the DOM and the SAX reader.
//
// Security: no network (XML_PARSE_NONET), no entity substitution (no XML_PARSE_NOENT), no DTD
// loading, and every document type declaration is refused (XML_E_DTD_PROHIBITED) before its
// internal subset is read, so neither an exponential entity expansion nor an external entity can
// happen. Depth is bounded by kMaxElementDepth (XML_E_TOO_DEEP), the attributes of one element
// by kMaxAttributesPerElement (XML_E_TOO_MANY_ATTRIBUTES).
#include <algorithm>
#include <new>

#include <libxml/parserInternals.h>

#include "msxml_private.h"

namespace msxml {

HRESULT StreamSource::Read(char* buffer, ULONG cb, ULONG* read) {
  *read = 0;
  // Fill the chunk: some streams hand over a few bytes per call.
  while (*read < cb) {
    ULONG got = 0;
    const HRESULT hr = m_stream->Read(buffer + *read, cb - *read, &got);
    if (FAILED(hr)) return hr;
    if (got > cb - *read) return E_UNEXPECTED;
    *read += got;
    if (got == 0) break;  // S_FALSE with bytes may only mean a short read
  }
  return S_OK;
}

HRESULT MemorySource::Read(char* buffer, ULONG cb, ULONG* read) {
  const std::size_t n = m_left < cb ? m_left : cb;
  if (n) std::memcpy(buffer, m_data, n);
  m_data += n;
  m_left -= n;
  *read = static_cast<ULONG>(n);
  return S_OK;
}

void ParserCtxtDeleter::operator()(xmlParserCtxtPtr ctxt) const noexcept {
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
}

void IgnoreStructuredError(void* /*userData*/, xmlErrorPtr /*error*/) {}

void RecordParseError(void* /*userData*/, xmlErrorPtr error) {
  if (!error || error->level < XML_ERR_ERROR || error->code == XML_WAR_NS_URI) return;
  const auto ctxt = static_cast<xmlParserCtxtPtr>(error->ctxt);
  if (!ctxt || !ctxt->_private) return;
  auto* control = static_cast<ParseControl*>(ctxt->_private);
  if (error->domain == XML_FROM_NAMESPACE) control->namespaceError = true;
  // The first error names the fault; what follows it is mostly its consequence.
  if (control->markupError != S_OK) return;
  bool markupLeft = false;
  if (const xmlParserInputPtr input = ctxt->input; input && input->cur)
    for (const xmlChar* p = input->cur; p < input->end && !markupLeft; ++p) markupLeft = !IS_BLANK_CH(*p);
  control->markupError = MarkupErrorCode(error->code, ctxt->instate, ctxt->nameNr, markupLeft);
}

namespace {
void IgnoreGenericError(void* /*context*/, const char* /*message*/, ...) {}
}  // namespace

QuietGenericErrors::QuietGenericErrors() noexcept
    : m_previous(xmlGenericError), m_previousContext(xmlGenericErrorContext) {
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
}

QuietGenericErrors::~QuietGenericErrors() { xmlSetGenericErrorFunc(m_previousContext, m_previous); }

namespace {

// Bytes of the document the parser has finished with.
unsigned long Consumed(xmlParserCtxtPtr ctxt) {
  const xmlParserInputPtr input = ctxt->input;
  return input ? input->consumed + static_cast<unsigned long>(input->cur - input->base) : 0;
}

bool ShouldStop(xmlParserCtxtPtr ctxt, const ParseControl& control) {
  return control.stopCode != S_OK || !control.WellFormed(ctxt) || ctxt->instate == XML_PARSER_EOF;
}

ParseControl* ControlOf(void* ctx) {
  return static_cast<ParseControl*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

void TreeStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                      int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                      const xmlChar** attributes) {
  if (!ControlOf(ctx)->AcceptAttributes(nbAttributes + nbNamespaces)) return;
  if (!ControlOf(ctx)->EnterElement()) return;
  const auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  const int open = ctxt->nodeNr;
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                        attributes);
  // Only an element that was made (and pushed) is completed.
  if (nbNamespaces > 0 && ctxt->nodeNr > open && ctxt->node) FinishParsedElement(ctxt, ctxt->node);
}

void TreeEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
  ControlOf(ctx)->LeaveElement();
}

void TreeRefuseDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  ControlOf(ctx)->Stop(XML_E_DTD_PROHIBITED);
}

}  // namespace

HRESULT ParseResult(xmlParserCtxtPtr ctxt, const ParseControl& control) {
  if (control.stopCode != S_OK) return control.stopCode;
  const HRESULT markup = control.markupError != S_OK ? control.markupError : XML_E_NOT_WELL_FORMED;
  if (!control.WellFormed(ctxt)) return markup;
  // libxml2 halts on input it cannot convert (UCS-4 guessed from "<\0\0\0", then bytes that
  // are no characters) without clearing wellFormed: that is no document either.
  if (ctxt->disableSAX) return markup;
  return S_OK;
}

namespace {

/// Counts the attributes and declarations of the start tag libxml2 waits to have whole: the
/// equals signs outside quoted values from its "<" on, counted as the tag's bytes arrive.
class PendingTagCount {
 public:
  /// After a chunk: the tag the parser now waits for, if any, counted so far from its start.
  /// Returns the count.
  int Update(xmlParserCtxtPtr ctxt) noexcept {
    const xmlParserInputPtr input = ctxt->input;
    // Bytes the parser converts (from UTF-16, say) are not counted as they arrive; the element's
    // own bound still holds for them.
    if (ctxt->instate != XML_PARSER_START_TAG || !input || !input->cur || input->cur >= input->end ||
        *input->cur != '<' || !input->buf || input->buf->encoder) {
      m_active = false;
      return 0;
    }
    const unsigned long at = Consumed(ctxt);
    if (!m_active || at != m_tagAt) {
      m_active = true;
      m_tagAt = at;
      m_scanned = 0;
      m_quote = 0;
      m_count = 0;
      m_closed = false;
    }
    const auto pending = static_cast<std::size_t>(input->end - input->cur);
    if (m_scanned < pending) Scan(reinterpret_cast<const char*>(input->cur) + m_scanned, pending - m_scanned);
    return m_count;
  }
  /// Bytes read after the parser's own, not yet fed: counted as part of the waiting tag.
  int Add(const char* data, std::size_t size) noexcept {
    if (m_active) Scan(data, size);
    return m_count;
  }
  /// The next chunk goes to the parser: the bytes added so far will be among the tag's.
  bool Active() const noexcept { return m_active; }

 private:
  void Scan(const char* p, std::size_t n) noexcept {
    m_scanned += n;
    for (std::size_t i = 0; i < n && !m_closed; ++i) {
      const char c = p[i];
      if (m_quote) {
        if (c == m_quote) m_quote = 0;
      } else if (c == '"' || c == '\'') {
        m_quote = c;
      } else if (c == '=') {
        ++m_count;
      } else if (c == '>') {
        m_closed = true;  // the tag ends here; what follows is no part of it
      }
    }
  }

  bool m_active = false;
  bool m_closed = false;
  unsigned long m_tagAt = 0;
  std::size_t m_scanned = 0;
  char m_quote = 0;
  int m_count = 0;
};

}  // namespace

HRESULT RunPushParse(ByteSource& source, xmlSAXHandler& sax, void* userData, int options, ParseControl& control,
                     ParserCtxtPtr* done) {
  QuietGenericErrors quiet;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkSize]);
  if (!buffer) return E_OUTOFMEMORY;
  ULONG got = 0;
  HRESULT hr = source.Read(buffer.get(), kChunkSize, &got);
  if (FAILED(hr)) return hr;

  // Four bytes let libxml2 detect the encoding and a byte-order mark at once; fewer would make
  // it misread a split byte-order mark, so then it is given none and waits for more.
  const int head = got < 4 ? 0 : 4;
  ParserCtxtPtr ctxt(xmlCreatePushParserCtxt(&sax, userData, buffer.get(), head, nullptr));
  if (!ctxt) return E_OUTOFMEMORY;
  xmlCtxtUseOptions(ctxt.get(), options);
  ctxt->_private = &control;
  control.ctxt = ctxt.get();

  // libxml2 waits for the whole of a start tag (or comment, ...) before it parses it and scans
  // all it holds again at every chunk: a tag of hundreds of megabytes fed in small chunks
  // would take quadratic time. While a chunk brings no progress, the next is twice as big. It
  // is still read in pieces of kChunkSize, so that a failing read ends the parse at once, and a
  // start tag of too many attributes is refused while it arrives.
  ULONG chunk = kChunkSize;
  std::size_t capacity = kChunkSize;
  const char* data = buffer.get() + head;
  ULONG size = got - static_cast<ULONG>(head);
  bool end = got == 0;
  HRESULT readFailure = S_OK;
  PendingTagCount pendingTag;
  while (!end) {
    const unsigned long before = Consumed(ctxt.get());
    if (size) xmlParseChunk(ctxt.get(), data, static_cast<int>(size), 0);
    if (ShouldStop(ctxt.get(), control)) break;
    if (!control.AcceptAttributes(pendingTag.Update(ctxt.get()))) break;
    if (Consumed(ctxt.get()) == before && chunk < kMaxChunkSize) chunk *= 2;
    if (capacity < chunk) {
      buffer.reset(new (std::nothrow) char[chunk]);
      if (!buffer) {
        readFailure = E_OUTOFMEMORY;
        break;
      }
      capacity = chunk;
    }
    size = 0;
    end = false;
    while (size < chunk) {
      const ULONG piece = std::min<ULONG>(static_cast<ULONG>(kChunkSize), chunk - size);
      hr = source.Read(buffer.get() + size, piece, &got);
      if (FAILED(hr)) {
        readFailure = hr;
        break;
      }
      if (got == 0) {
        end = size == 0;
        break;
      }
      if (!control.AcceptAttributes(pendingTag.Add(buffer.get() + size, got))) break;
      size += got;
      if (got < piece) break;  // a short read: what came is fed now
    }
    if (readFailure != S_OK || control.stopCode != S_OK) break;
    data = buffer.get();
  }
  if (readFailure == S_OK && !ShouldStop(ctxt.get(), control)) xmlParseChunk(ctxt.get(), nullptr, 0, 1);
  control.ctxt = nullptr;
  hr = readFailure != S_OK ? readFailure : ParseResult(ctxt.get(), control);
  *done = std::move(ctxt);
  return hr;
}

void InitTreeBuilder(xmlSAXHandler& sax) {
  std::memset(&sax, 0, sizeof sax);
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = TreeStartElement;
  sax.endElementNs = TreeEndElement;
  sax.internalSubset = TreeRefuseDtd;
  sax.externalSubset = nullptr;
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.fatalError = nullptr;
  sax.serror = RecordParseError;
}

namespace {

/// A source whose first reads were made ahead of the parse and are handed out again, in order
/// and with their results, before the source's own: the parse sees exactly the reads it would
/// have made itself.
class ReadAheadSource final : public ByteSource {
 public:
  explicit ReadAheadSource(ByteSource& source) : m_source(source) {}

  /// Reads up to cb bytes from the source now (twice at most); *got shows them until this
  /// object goes.
  HRESULT ReadAhead(ULONG cb, std::string_view* got) {
    *got = {};
    Kept& kept = m_kept[m_keptCount++];
    kept.bytes.reset(new (std::nothrow) char[cb]);
    if (!kept.bytes) return kept.hr = E_OUTOFMEMORY;
    ULONG read = 0;
    kept.hr = m_source.Read(kept.bytes.get(), cb, &read);
    kept.size = SUCCEEDED(kept.hr) ? read : 0;
    *got = std::string_view(kept.bytes.get(), kept.size);
    return kept.hr;
  }

  HRESULT Read(char* buffer, ULONG cb, ULONG* read) override {
    *read = 0;
    HRESULT hr;
    if (m_replayed < m_keptCount) {
      Kept& kept = m_kept[m_replayed];
      const ULONG n = std::min<ULONG>(cb, kept.size - kept.at);
      if (n) std::memcpy(buffer, kept.bytes.get() + kept.at, n);
      kept.at += n;
      if (kept.at == kept.size) ++m_replayed;
      *read = n;
      hr = kept.hr;
    } else {
      hr = m_source.Read(buffer, cb, read);
    }
    ++m_reads;
    if (SUCCEEDED(hr)) m_delivered += *read;
    return hr;
  }

  /// The parse was handed first and then the end of the input, and nothing else.
  bool DeliveredOnly(std::string_view first) const noexcept { return m_reads >= 2 && m_delivered == first.size(); }

 private:
  static constexpr int kMostKept = 2;
  struct Kept {
    std::unique_ptr<char[]> bytes;
    ULONG size = 0;
    ULONG at = 0;
    HRESULT hr = S_OK;
  };
  ByteSource& m_source;
  Kept m_kept[kMostKept];
  int m_keptCount = 0;
  int m_replayed = 0;
  int m_reads = 0;
  std::size_t m_delivered = 0;
};

}  // namespace

HRESULT ParseDocument(ByteSource& source, int extraOptions, xmlDocPtr* doc, std::shared_ptr<SharedSelections>* shared) {
  *doc = nullptr;
  shared->reset();
  // Whitespace-only text between elements is dropped, as MSXML does without preserveWhiteSpace.
  const int options = kParseOptions | XML_PARSE_NOBLANKS | extraOptions;
  ReadAheadSource input(source);
  std::string_view first;
  HRESULT hr = input.ReadAhead(kChunkSize, &first);
  if (SUCCEEDED(hr) && first.size() <= kMaxParsedMemoInput && ParsedTreeKept(first, options)) {
    // Bytes parsed before are the whole input only if the next read brings nothing more, the
    // read the parse would make next.
    std::string_view next;
    if (SUCCEEDED(input.ReadAhead(kChunkSize, &next)) && next.empty() && (*doc = CopyOfParsedTree(first, options, shared)))
      return S_OK;
  }
  xmlSAXHandler sax;
  InitTreeBuilder(sax);
  ParseControl control;
  ParserCtxtPtr ctxt;
  hr = RunPushParse(input, sax, nullptr, options, control, &ctxt);
  if (hr != S_OK) return FAILED(hr) ? hr : XML_E_NOT_WELL_FORMED;
  if (!ctxt || !ctxt->myDoc) return XML_E_NOT_WELL_FORMED;
  *doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (first.size() <= kMaxParsedMemoInput && input.DeliveredOnly(first)) KeepParsedTree(first, options, *doc, shared);
  return S_OK;
}

HRESULT StreamFromVariant(const VARIANT& source, ISequentialStream** stream) {
  *stream = nullptr;
  if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) return E_INVALIDARG;
  IUnknown* unknown = source.punkVal;
  if (!unknown) return E_INVALIDARG;
  if (SUCCEEDED(unknown->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(stream))) && *stream)
    return S_OK;
  IStream* full = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&full))) && full) {
    *stream = full;  // an IStream is an ISequentialStream
    return S_OK;
  }
  *stream = nullptr;
  return E_INVALIDARG;
}

}  // namespace msxml
