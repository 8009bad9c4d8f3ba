#pragma once
// Print tickets for tests: ticket markup as drivers write it, ticket parts that serve it,
// and DOM documents loaded from it.
#include <gmock/gmock.h>

#include <string>

#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "com/combase.h"
#include "msxml/msxml6.h"
#include "oleaut/scoped_bstr.h"

namespace ticket_doubles {

inline constexpr const char* kFrameworkUri = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr const char* kKeywordsUri = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";

/// A PrintTicket whose root declares the framework as psf, the keywords as psk, the private
/// names as ns0000 and the XML Schema namespaces, around body.
inline std::string Ticket(const std::string& body, const std::string& frameworkPrefix = "psf",
                          const std::string& keywordsPrefix = "psk") {
  const std::string& f = frameworkPrefix;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + f + ":PrintTicket xmlns:" + f + "=\"" + kFrameworkUri +
         "\" xmlns:" + keywordsPrefix + "=\"" + kKeywordsUri +
         "\" xmlns:ns0000=\"http://schemas.example.com/printing/ns0000\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1\">\n" +
         body + "</" + f + ":PrintTicket>\n";
}

/// <psf:Feature name="feature"><psf:Option name="option"/></psf:Feature>
inline std::string Feature(const std::string& feature, const std::string& option, const std::string& f = "psf") {
  return "  <" + f + ":Feature name=\"" + feature + "\"><" + f + ":Option name=\"" + option + "\"/></" + f +
         ":Feature>\n";
}

/// A PageMediaSize feature with the two dimensions as scored properties of its option.
inline std::string MediaSize(const std::string& option, long width, long height) {
  return "  <psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"" + option +
         "\">"
         "<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(width) +
         "</psf:Value></psf:ScoredProperty>"
         "<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(height) + "</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>\n";
}

/// A ticket part serving markup: every GetStream gives a new stream over it.
inline ComPtr<testing::NiceMock<pipeline_mocks::MockPartPrintTicket>> TicketPart(std::string markup) {
  auto pPart = pipeline_mocks::MakeDouble<testing::NiceMock<pipeline_mocks::MockPartPrintTicket>>();
  ON_CALL(*pPart, GetStream(testing::_)).WillByDefault([markup](IPrintReadStream** ppStream) {
    *ppStream = pipeline_doubles::MemoryPrintReadStream::Create(markup).Detach();
    return S_OK;
  });
  return pPart;
}

/// A new DOM document parsed from markup; null when it does not parse.
inline ComPtr<IXMLDOMDocument2> LoadDocument(const std::string& markup) {
  ComPtr<IXMLDOMDocument2> pDocument;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                              pDocument.ReceiveVoid()))) {
    return nullptr;
  }
  pDocument->put_async(VARIANT_FALSE);
  const std::wstring wide(markup.begin(), markup.end());
  ScopedBstr text(wide.c_str());
  VARIANT_BOOL parsed = VARIANT_FALSE;
  if (FAILED(pDocument->loadXML(text.Get(), &parsed)) || parsed != VARIANT_TRUE) return nullptr;
  return pDocument;
}

/// The document's markup; empty for a null document.
inline std::wstring Markup(IXMLDOMDocument2* pDocument) {
  if (!pDocument) return {};
  ScopedBstr xml;
  if (FAILED(pDocument->get_xml(xml.Receive()))) return {};
  return std::wstring(xml.Get() ? xml.Get() : L"", xml.Length());
}

inline bool Contains(const std::wstring& text, const char* piece) {
  const std::string narrow(piece);
  return text.find(std::wstring(narrow.begin(), narrow.end())) != std::wstring::npos;
}

}  // namespace ticket_doubles
