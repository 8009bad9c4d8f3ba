#pragma once
// Shared doubles of the MSXML tests: streams that answer only one stream interface and deliver a
// few bytes per call, a recording SAX handler, and small helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/combase.h"
#include "com/live_objects.h"
#include "com/scoped_com_initializer.h"
#include "msxml/msxml6.h"
#include "msxml/sax_attributes_utf8.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"

namespace msxml_test {

/// Bytes in memory read through ISequentialStream only (QueryInterface refuses IStream), at
/// most chunk bytes per Read, as the pipeline's sequential adapter may deliver them.
class SequentialOnlyStream final : public ISequentialStream {
 public:
  SequentialOnlyStream(std::string bytes, ULONG chunk) : m_bytes(std::move(bytes)), m_chunk(chunk) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream)) {
      *ppv = static_cast<ISequentialStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    ++reads;
    largestRequest = std::max(largestRequest, cb);
    if (failAfter >= 0 && m_position >= static_cast<std::size_t>(failAfter)) return STG_E_READFAULT;
    std::size_t n = std::min<std::size_t>({cb, m_chunk, m_bytes.size() - m_position});
    if (pauseAt >= 0 && m_position < static_cast<std::size_t>(pauseAt))
      n = std::min<std::size_t>(n, static_cast<std::size_t>(pauseAt) - m_position);
    if (pauseAt >= 0 && m_position == static_cast<std::size_t>(pauseAt)) {
      pauseAt = -1;
      n = 0;
    }
    std::memcpy(pv, m_bytes.data() + m_position, n);
    m_position += n;
    *pcbRead = static_cast<ULONG>(n);
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

  int reads = 0;
  ULONG largestRequest = 0;  // the most bytes one Read asked for
  std::size_t Delivered() const noexcept { return m_position; }
  long failAfter = -1;  // Read fails once this many bytes have been delivered
  long pauseAt = -1;    // one Read delivers nothing once this many bytes have been delivered

 private:
  std::atomic<ULONG> m_refs{1};
  std::string m_bytes;
  ULONG m_chunk;
  std::size_t m_position = 0;
};

/// An IStream that refuses ISequentialStream in QueryInterface, as the pipeline's IStream
/// adapters do; reads and writes go to a memory stream.
class StreamOnlyStream final : public IStream {
 public:
  explicit StreamOnlyStream(const std::string& bytes) {
    CreateStreamOnMemory(bytes.data(), static_cast<ULONG>(bytes.size()), m_inner.Receive());
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream)) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override { return m_inner->Read(pv, cb, pcbRead); }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    return m_inner->Write(pv, cb, pcbWritten);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
    return m_inner->Seek(move, origin, pos);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* s, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return m_inner->CopyTo(s, cb, r, w);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD f) override { return m_inner->Commit(f); }
  HRESULT STDMETHODCALLTYPE Revert() override { return m_inner->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* s, DWORD f) override { return m_inner->Stat(s, f); }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::atomic<ULONG> m_refs{1};
  ComPtr<IStream> m_inner;
};

/// Everything in a memory stream, from its start.
inline std::string StreamBytes(IStream* stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &got)) || got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

// What the calling code writes to stderr (file descriptor 2) while it runs.
template <class Call>
std::string StderrOf(Call&& call) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
  std::fclose(capture);
  return text;
}

inline std::wstring Text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

inline VARIANT UnknownVariant(IUnknown* unknown) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = unknown;  // borrowed: not cleared by the caller
  return v;
}

/// Records every handler call as one line of text; can fail (or throw) at a chosen call.
class RecordingHandler final : public ISAXContentHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXContentHandler)) {
      *ppv = static_cast<ISAXContentHandler*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) override {
    locator = pLocator;  // valid during the parse only
    return Event(L"locator");
  }
  HRESULT STDMETHODCALLTYPE startDocument() override { return Event(L"startDocument"); }
  HRESULT STDMETHODCALLTYPE endDocument() override { return Event(L"endDocument"); }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* p, int cp, const wchar_t* u, int cu) override {
    return Event(L"startPrefixMapping " + S(p, cp) + L"=" + S(u, cu));
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* p, int cp) override {
    return Event(L"endPrefixMapping " + S(p, cp));
  }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q, int cq,
                                         ISAXAttributes* attributes) override {
    int lineNumber = 0;
    if (locator && SUCCEEDED(locator->getLineNumber(&lineNumber))) lines.push_back(lineNumber);
    std::wstring line = L"startElement {" + S(u, cu) + L"}" + S(l, cl) + L" " + S(q, cq);
    int n = 0;
    attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const wchar_t *au, *al, *aq, *av;
      int cau, cal, caq, cav;
      if (FAILED(attributes->getName(i, &au, &cau, &al, &cal, &aq, &caq)) || FAILED(attributes->getValue(i, &av, &cav)))
        return E_FAIL;
      line += L" [{" + S(au, cau) + L"}" + S(al, cal) + L" " + S(aq, caq) + L"=" + S(av, cav) + L"]";
    }
    ComPtr<ISAXAttributesUtf8> utf8;
    if (SUCCEEDED(attributes->QueryInterface(IID_PPV_ARGS(utf8.Receive()))) && utf8) {
      for (int i = 0; i < n; ++i) {
        const char *q8, *l8, *v8;
        int cq8, cl8, cv8;
        if (FAILED(utf8->getUtf8Attribute(i, &q8, &cq8, &l8, &cl8, &v8, &cv8))) return E_FAIL;
        utf8Attributes.push_back(std::string(q8, cq8) + " " + std::string(l8, cl8) + "=" + std::string(v8, cv8));
      }
    }
    return Event(line);
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q,
                                       int cq) override {
    return Event(L"endElement {" + S(u, cu) + L"}" + S(l, cl) + L" " + S(q, cq));
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* c, int n) override {
    text += S(c, n);
    return Event(L"characters " + S(c, n));
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* c, int n) override {
    return Event(L"ignorableWhitespace " + S(c, n));
  }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* t, int ct, const wchar_t* d, int cd) override {
    return Event(L"processingInstruction " + S(t, ct) + L" " + S(d, cd));
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* n, int cn) override { return Event(L"skippedEntity " + S(n, cn)); }

  /// Events whose text starts with this fail with failCode (or throw, when throwInstead).
  std::wstring failOn;
  HRESULT failCode = E_ABORT;
  bool throwInstead = false;
  bool recordCharacters = true;
  std::vector<std::wstring> events;
  std::wstring text;  // all characters, joined
  std::vector<int> lines;  // the locator's line at each startElement
  std::vector<std::string> utf8Attributes;  // "qname local=value" of each, as UTF-8
  std::function<void(const std::wstring&)> onEvent;  // called with each event as it is recorded
  ISAXLocator* locator = nullptr;

 private:
  static std::wstring S(const wchar_t* p, int n) { return p ? std::wstring(p, static_cast<std::size_t>(n)) : L""; }
  HRESULT Event(const std::wstring& line) {
    if (recordCharacters || line.rfind(L"characters", 0) != 0) events.push_back(line);
    if (onEvent) onEvent(line);
    if (!failOn.empty() && line.rfind(failOn, 0) == 0) {
      if (throwInstead) throw std::runtime_error("handler gave up");
      return failCode;
    }
    return S_OK;
  }
  std::atomic<ULONG> m_refs{1};
};

/// Every test runs in an apartment and checks that it gave back every platform object.
class MsxmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_com.Succeeded());
    m_liveAtStart = com::LiveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(com::LiveObjectCount(), m_liveAtStart) << "a platform object leaked"; }

  static ComPtr<IXMLDOMDocument2> NewDocument() {
    ComPtr<IXMLDOMDocument2> doc;
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2, doc.ReceiveVoid()), S_OK);
    if (doc) {
      EXPECT_EQ(doc->put_async(VARIANT_FALSE), S_OK);
    }
    return doc;
  }
  static ComPtr<IXMLDOMDocument2> Parse(const wchar_t* xml) {
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ScopedBstr text(xml);
    EXPECT_EQ(doc->loadXML(text, &ok), S_OK) << "markup did not load";
    EXPECT_EQ(ok, VARIANT_TRUE);
    return doc;
  }
  static ComPtr<ISAXXMLReader> NewReader() {
    ComPtr<ISAXXMLReader> reader;
    EXPECT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, reader.ReceiveVoid()), S_OK);
    return reader;
  }
  /// The first node the query finds from context (a failure of the test when there is none).
  static ComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* context, const wchar_t* query) {
    ComPtr<IXMLDOMNode> node;
    ScopedBstr q(query);
    EXPECT_EQ(context->selectSingleNode(q, node.Receive()), S_OK) << "nothing found";
    return node;
  }
  static std::wstring NameOf(IXMLDOMNode* node) {
    ScopedBstr name;
    EXPECT_EQ(node->get_nodeName(name.Receive()), S_OK);
    return Text(name);
  }
  static std::wstring TextOf(IXMLDOMNode* node) {
    ScopedBstr text;
    EXPECT_EQ(node->get_text(text.Receive()), S_OK);
    return Text(text);
  }
  /// The document saved into a memory stream.
  static std::string Saved(IXMLDOMDocument* doc) {
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnMemory(nullptr, 0, stream.Receive()), S_OK);
    EXPECT_EQ(doc->save(UnknownVariant(stream.Get())), S_OK);
    return StreamBytes(stream.Get());
  }

 private:
  ScopedComInitializer m_com;
  long m_liveAtStart = 0;
};

}  // namespace msxml_test
