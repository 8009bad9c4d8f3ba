#include "pipeline/ticket_check.h"

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/scoped_com_initializer.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_variant.h"
#include "pipeline/com_object.h"
#include "pipeline/text.h"
#include "pipeline/user_ticket.h"

namespace pipeline {
namespace {

constexpr HRESULT kWrongShape = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

/// Learns the root element's name and the namespaces declared on it; the rest of the document
/// is only parsed.
class RootReader final : public com::ComObject<ISAXContentHandler> {
 public:
  struct Declaration {
    std::wstring prefix, uri;
  };
  bool sawRoot = false;
  std::wstring rootUri, rootLocalName, rootQName;
  std::vector<Declaration> declarations;  // on the root, in document order

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* prefix, int prefixLength, const wchar_t* uri,
                                               int uriLength) override {
    if (!sawRoot) declarations.push_back({std::wstring(prefix, static_cast<size_t>(prefixLength)), std::wstring(uri, static_cast<size_t>(uriLength))});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* uri, int uriLength, const wchar_t* localName, int localLength,
                                         const wchar_t* qName, int qLength, ISAXAttributes*) override {
    if (sawRoot) return S_OK;
    sawRoot = true;
    rootUri.assign(uri, static_cast<size_t>(uriLength));
    rootLocalName.assign(localName, static_cast<size_t>(localLength));
    rootQName.assign(qName, static_cast<size_t>(qLength));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

  /// The first declaration of uri on the root, which decides its prefix.
  const Declaration* DeclarationOf(const std::wstring& uri) const {
    for (const auto& d : declarations)
      if (d.uri == uri) return &d;
    return nullptr;
  }
  const Declaration* DeclarationOfPrefix(const std::wstring& prefix) const {
    for (const auto& d : declarations)
      if (d.prefix == prefix) return &d;
    return nullptr;
  }
};

std::optional<TicketProblem> ParseProblem(HRESULT hr) {
  if (hr == XML_E_DTD_PROHIBITED)
    return TicketProblem{hr, "has a document type declaration, which print tickets may not have (nor the entities "
                             "one declares)"};
  if (hr == XML_E_TOO_DEEP) return TicketProblem{hr, "nests its elements more than 256 deep"};
  if (IsXmlParseFailure(hr)) return TicketProblem{hr, "is not well-formed XML"};
  return TicketProblem{hr, "cannot be read as XML"};
}

}  // namespace

std::optional<TicketProblem> FindTicketProblem(std::string_view ticket, bool keywordsNeeded) {
  ScopedComInitializer apartment;  // in whichever apartment the thread is, or the process's
  ComPtr<ISAXXMLReader> reader;
  HRESULT hr = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, reader.ReceiveVoid());
  if (FAILED(hr)) return TicketProblem{hr, "cannot be read: the platform has no XML reader"};
  auto root = MakeCom<RootReader>();
  reader->putContentHandler(root.Get());
  ComPtr<IStream> stream;
  hr = CreateStreamOnMemory(ticket.data(), static_cast<ULONG>(ticket.size()), stream.Receive());
  if (FAILED(hr)) return TicketProblem{hr, "cannot be read"};
  ScopedVariant input(static_cast<IUnknown*>(stream.Get()));
  hr = reader->parse(input.Get());
  reader->putContentHandler(nullptr);
  if (FAILED(hr)) return ParseProblem(hr);

  const std::wstring framework = Utf8ToWide(kFrameworkNamespace), keywords = Utf8ToWide(kKeywordsNamespace);
  if (!root->sawRoot || root->rootLocalName != L"PrintTicket" || root->rootUri != framework)
    return TicketProblem{kWrongShape,
                         "is not a print ticket (its root must be PrintTicket in the Print Schema framework namespace)"};
  const RootReader::Declaration* frameworkDeclaration = root->DeclarationOf(framework);
  if (!frameworkDeclaration || frameworkDeclaration->prefix.empty())
    return TicketProblem{kWrongShape, "must declare the Print Schema framework namespace with a prefix"};
  if (keywordsNeeded) {
    const RootReader::Declaration* keywordsDeclaration = root->DeclarationOf(keywords);
    if (!keywordsDeclaration || keywordsDeclaration->prefix.empty()) {
      std::string why = "does not declare the Print Schema keywords namespace " + std::string(kKeywordsNamespace) +
                        " with a prefix on its root element, so no setting in it can be read";
      if (const auto* psk = root->DeclarationOfPrefix(L"psk"))
        why += " (it binds psk to " + WideToUtf8(psk->uri) + ")";
      return TicketProblem{kWrongShape, why};
    }
  }
  return std::nullopt;
}

std::optional<TicketProblem> FindPartTicketProblem(const xps::PackageReader& reader, const std::string& part) {
  const auto& sequence = reader.sequence();
  std::optional<std::string> ticket;
  if (part == sequence.part) ticket = sequence.print_ticket;
  for (const auto& document : sequence.documents) {
    if (ticket) break;
    if (part == document.part) ticket = document.print_ticket;
    for (const auto& page : document.pages)
      if (!ticket && part == page.part) ticket = page.print_ticket;
  }
  if (!ticket) return std::nullopt;
  std::string bytes;
  try {
    bytes = reader.read_part(*ticket, reader.options().max_ticket_size);
  } catch (const std::exception&) {
    return std::nullopt;  // the reader's own failure, reported as such
  }
  auto problem = FindTicketProblem(bytes);
  if (problem) problem->what = "the print ticket " + *ticket + " of " + part + " " + problem->what;
  return problem;
}

}  // namespace pipeline
