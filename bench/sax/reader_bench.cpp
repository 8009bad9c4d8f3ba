// Parses a file through SAXXMLReader60 from a file-backed ISequentialStream with a handler that
// does nothing (or, with --attributes, one that reads every attribute's names and value).
// Usage: sax_bench_reader <file> [--attributes] [--rss]  (prints the peak RSS in KiB with --rss)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "com/com_ptr.h"
#include "com/combase.h"
#include "msxml/msxml6.h"

namespace {

class FileStream final : public ISequentialStream {
 public:
  explicit FileStream(int fd) : m_fd(fd) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream)) {
      *ppv = static_cast<ISequentialStream*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    const ssize_t got = read(m_fd, pv, cb);
    if (got < 0) return STG_E_READFAULT;
    *pcbRead = static_cast<ULONG>(got);
    return static_cast<ULONG>(got) < cb ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  int m_fd;
};

class Handler final : public ISAXContentHandler {
 public:
  explicit Handler(bool readAttributes) : m_readAttributes(readAttributes) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int,
                                         ISAXAttributes* attributes) override {
    if (!m_readAttributes) return S_OK;
    int n = 0;
    attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const wchar_t *uri, *local, *qname, *value;
      int cu, cl, cq, cv;
      if (FAILED(attributes->getName(i, &uri, &cu, &local, &cl, &qname, &cq)) ||
          FAILED(attributes->getValue(i, &value, &cv)))
        return E_FAIL;
      m_characters += static_cast<unsigned long>(cq + cv);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

 private:
  bool m_readAttributes;
  unsigned long m_characters = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  bool readAttributes = false;
  bool rss = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--attributes") == 0) readAttributes = true;
    if (std::strcmp(argv[i], "--rss") == 0) rss = true;
  }
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  HRESULT hr;
  {
    ComPtr<ISAXXMLReader> reader;
    hr = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, reader.ReceiveVoid());
    if (SUCCEEDED(hr)) {
      Handler handler(readAttributes);
      FileStream stream(fd);
      reader->putContentHandler(&handler);
      VARIANT input;
      VariantInit(&input);
      input.vt = VT_UNKNOWN;
      input.punkVal = &stream;
      hr = reader->parse(input);
      reader->putContentHandler(nullptr);
    }
  }
  CoUninitialize();
  close(fd);
  if (rss) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
  }
  if (FAILED(hr)) std::fprintf(stderr, "parse failed: 0x%08X\n", static_cast<unsigned>(hr));
  return FAILED(hr) ? 1 : 0;
}
