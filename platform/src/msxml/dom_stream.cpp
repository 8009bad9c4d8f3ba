// The IStream a document gives for IID_IStream.
//
// Reading: the first Read (or Seek, or Stat) takes the document's XML as it stands then, and
// later reads serve that text. Writing: the bytes go straight into a push parser; the document
// is replaced as soon as the written bytes hold a complete document element (its end tag
// parsed), or at Commit, which also reports markup that is not well-formed. Whitespace written
// after a completed document is ignored; anything else starts a new document. Bytes that never
// formed a document by the stream's last Release are dropped and the document is unchanged.
#include <new>

#include "com/com_object.h"
#include "dom_private.h"

namespace msxml {
namespace {

// Serves a document's XML as a byte stream and builds a new document from bytes written to it. The
// two sides are separate: reads use m_text and m_position, filled once by Snapshot, while writes
// feed the parser in m_ctxt until Finish hands its tree to the document. Text already taken for
// reading is therefore not refreshed by a write. A null m_ctxt means no parse is open, and the
// next Write that needs one creates it.
class DocumentStream final : public com::ComObject<IStream> {
 public:
  explicit DocumentStream(DOMDocument* document) : m_document(document) {}
  DocumentStream(const DocumentStream&) = delete;
  DocumentStream& operator=(const DocumentStream&) = delete;

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    const HRESULT hr = Snapshot();
    if (FAILED(hr)) return hr;
    ULONG n = 0;
    // Seek may have put the position past the end; without this test the unsigned subtraction
    // would wrap. With 10 bytes of text, position 8 and cb 5, two bytes are copied and S_FALSE is
    // returned.
    if (m_position < m_text.size())
      n = static_cast<ULONG>(std::min<std::size_t>(cb, m_text.size() - m_position));
    if (n) std::memcpy(pv, m_text.data() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = n;
    return n < cb ? S_FALSE : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    const char* bytes = static_cast<const char*>(pv);
    if (!m_ctxt) {
      // Whitespace is swallowed only after a completed document; before the first one it goes to
      // the parser.
      if (m_completed && AllWhitespace(bytes, cb)) {
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
      }
      // The handler table must be filled before the context is created from it, and a fresh
      // ParseControl keeps the depth and stop code of an earlier parse out of this one.
      InitTreeBuilder(m_sax);
      m_control = ParseControl();
      m_ctxt.reset(xmlCreatePushParserCtxt(&m_sax, nullptr, nullptr, 0, nullptr));
      if (!m_ctxt) return E_OUTOFMEMORY;
      xmlCtxtUseOptions(m_ctxt.get(), kParseOptions | XML_PARSE_NOBLANKS);
      // The parse callbacks reach m_control through _private, so it must be set before the first
      // chunk is fed.
      m_ctxt->_private = &m_control;
      m_control.ctxt = m_ctxt.get();
    }
    {
      QuietGenericErrors quiet;
      xmlParseChunk(m_ctxt.get(), bytes, static_cast<int>(cb), 0);
    }
    HRESULT hr = ParseResult(m_ctxt.get(), m_control);
    // Dropping the context lets the next Write start a new document; *pcbWritten stays 0.
    if (FAILED(hr)) {
      m_ctxt.reset();
      return hr;
    }
    // The parser enters the epilog once the root's end tag is parsed. Writing "<a>" leaves the
    // parse open; a following "</a>" finishes it within that Write.
    if (m_ctxt->instate == XML_PARSER_EPILOG) {
      hr = Finish();
      if (FAILED(hr)) return hr;
    }
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    const HRESULT hr = Snapshot();
    if (FAILED(hr)) return hr;
    long long base = 0;
    switch (dwOrigin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<long long>(m_position); break;
      case STREAM_SEEK_END: base = static_cast<long long>(m_text.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const long long target = base + dlibMove.QuadPart;
    // A negative target is refused with the position unchanged, but one past the end is allowed.
    // With 100 bytes of text, an offset of -10 from the end gives 90.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    m_position = static_cast<std::size_t>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = static_cast<ULONGLONG>(m_position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    HRESULT hr = Snapshot();
    if (FAILED(hr)) return hr;
    const std::size_t left = m_position < m_text.size() ? m_text.size() - m_position : 0;
    // The smallest of the request, the bytes left and 0x7fffffff is copied, so the count fits a
    // ULONG: a request for 50 with 30 left gives 30.
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(std::min<ULONGLONG>(cb.QuadPart, left), 0x7fffffffu));
    ULONG written = 0;
    hr = n ? pstm->Write(m_text.data() + m_position, n, &written) : S_OK;
    m_position += n;
    if (pcbRead) pcbRead->QuadPart = n;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }
  // With no parse open there is nothing to report, as when Write has already completed the
  // document.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return m_ctxt ? Finish() : S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override {
    // Frees the unfinished tree with its parser. A document already adopted stays, as do the read
    // text and position.
    m_ctxt.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    const HRESULT hr = Snapshot();
    if (FAILED(hr)) return hr;
    // Zeroing also leaves the name null, so the caller has none to free whatever flag was passed.
    std::memset(pstatstg, 0, sizeof *pstatstg);
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_text.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  static bool AllWhitespace(const char* p, ULONG n) {
    for (ULONG i = 0; i < n; ++i)
      if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return false;
    return true;
  }

  // m_taken is set only on success, so a failed save is tried again by the next call.
  HRESULT Snapshot() {
    if (m_taken) return S_OK;
    const HRESULT hr = SaveDocumentToString(m_document->Holder()->Doc(), &m_text);
    if (FAILED(hr)) return hr;
    m_taken = true;
    return S_OK;
  }

  // Needs an open m_ctxt, and closes it whatever the result.
  HRESULT Finish() {
    {
      QuietGenericErrors quiet;
      xmlParseChunk(m_ctxt.get(), nullptr, 0, 1);
    }
    // m_control outlives the context, so its pointer is cleared before the parser is freed.
    m_control.ctxt = nullptr;
    const HRESULT hr = ParseResult(m_ctxt.get(), m_control);
    xmlDocPtr doc = nullptr;
    if (hr == S_OK) {
      doc = m_ctxt->myDoc;
      // Freeing the context frees myDoc too, so the tree is detached first and then belongs to
      // this method until Adopt.
      m_ctxt->myDoc = nullptr;
    }
    m_ctxt.reset();
    if (hr != S_OK) return hr;
    if (!doc) return XML_E_NOT_WELL_FORMED;
    m_document->Adopt(doc);
    m_completed = true;
    return S_OK;
  }

  ComPtr<DOMDocument> m_document;
  std::string m_text;
  bool m_taken = false;
  std::size_t m_position = 0;
  xmlSAXHandler m_sax;
  // Declared before m_ctxt and so destroyed after it, because the parser's _private points here.
  ParseControl m_control;
  ParserCtxtPtr m_ctxt;
  // Once true it stays true, even if a later document fails to parse.
  bool m_completed = false;
};

}  // namespace

HRESULT CreateDocumentStream(DOMDocument* document, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = new (std::nothrow) DocumentStream(document);
  return *stream ? S_OK : E_OUTOFMEMORY;
}

}  // namespace msxml
