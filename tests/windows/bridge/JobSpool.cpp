#include "JobSpool.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "../common/SpoolFormat.h"
#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"

namespace {

template <class I>
ComPtr<I> As(IUnknown* pObject) {
  ComPtr<I> p;
  if (pObject) pObject->QueryInterface(FDF_IID_OF(I), p.ReceiveVoid());
  return p;
}

ComPtr<IUnknown> Identity(IUnknown* pObject) { return As<IUnknown>(pObject); }

template <class Part>
std::wstring UriOf(Part* pPart) {
  ScopedBstr uri;
  if (!pPart || FAILED(pPart->GetUri(uri.Receive())) || !uri.Get()) return {};
  return std::wstring(uri.Get(), uri.Length());
}

void ThrowIfFailed(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw std::runtime_error(what + " failed: 0x" + spool::HresultText(hr));
}

// All bytes of a read stream into a file.
void CopyStream(IPrintReadStream* pStream, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ULONG read = 0;
    BOOL end = FALSE;
    ThrowIfFailed(pStream->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &end), "reading a part");
    out.write(buffer.data(), read);
    if (end || read == 0) break;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file's bytes into a write stream, which is then closed.
HRESULT WriteFileTo(const std::filesystem::path& path, IPrintWriteStream* pStream) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return STG_E_READFAULT;
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<ULONG>(in.gcount());
    for (ULONG done = 0; done < got;) {
      ULONG written = 0;
      const HRESULT hr = pStream->WriteBytes(buffer.data() + done, got - done, &written);
      if (FAILED(hr)) return hr;
      if (written == 0) return STG_E_WRITEFAULT;
      done += written;
    }
  }
  pStream->Close();
  return S_OK;
}

}  // namespace

JobSpool::JobSpool() {
  const std::string pattern = (std::filesystem::temp_directory_path() / "fdf-wine-job-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a spool directory in " + pattern);
  m_directory = name.data();
}

JobSpool::~JobSpool() {
  if (std::getenv("FDF_WINE_KEEP_SPOOL")) {
    std::fprintf(stderr, "wine bridge: the job's spool is kept in %s\n", m_directory.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(m_directory, ec);
}

void JobSpool::Line(const std::vector<std::string>& fields) { m_job += spool::Record(fields); }

void JobSpool::WriteProperties(IPrintPipelinePropertyBag* pBag, const std::vector<std::wstring>& driverKeys) {
  ScopedVariant printer;
  ThrowIfFailed(pBag->GetProperty(L"PrinterName", printer.Receive()), "reading \"PrinterName\"");
  if (printer.Type() != VT_BSTR) throw std::runtime_error("\"PrinterName\" is no text");
  Line({"printer", spool::Utf8(std::wstring(printer.Get().bstrVal, SysStringLen(printer.Get().bstrVal)))});

  ScopedVariant driver;
  if (SUCCEEDED(pBag->GetProperty(L"DriverPropertyBag", driver.Receive())) && driver.Type() == VT_UNKNOWN) {
    if (auto pDriver = As<IPrinterPropertyBag>(driver.Get().punkVal)) {
      for (const std::wstring& key : driverKeys) {
        ScopedBstr name(key.c_str());
        ScopedBstr value;
        if (SUCCEEDED(pDriver->GetString(name, value.Receive())))
          Line({"driver", spool::Utf8(key), spool::Utf8(std::wstring(value.Get() ? value.Get() : L"", value.Length()))});
      }
    }
  }

  ScopedVariant ticket;
  ThrowIfFailed(pBag->GetProperty(L"PerUserPrintTicket", ticket.Receive()), "reading \"PerUserPrintTicket\"");
  auto pFactory = ticket.Type() == VT_UNKNOWN ? As<IPrintReadStreamFactory>(ticket.Get().punkVal) : nullptr;
  if (!pFactory) throw std::runtime_error("\"PerUserPrintTicket\" is no stream factory");
  ComPtr<IPrintReadStream> pStream;
  ThrowIfFailed(pFactory->GetStream(pStream.Receive()), "opening the user's ticket");
  CopyStream(pStream.Get(), m_directory / "user-ticket.xml");
  Line({"userticket", "user-ticket.xml"});
}

std::string JobSpool::CopyContent(IPartBase* pPart, size_t index) {
  ComPtr<IPrintReadStream> pStream;
  if (!pPart || FAILED(pPart->GetStream(pStream.Receive())) || !pStream) return {};
  const std::string name = "part-" + std::to_string(index) + ".bin";
  CopyStream(pStream.Get(), m_directory / name);
  return name;
}

size_t JobSpool::Add(IUnknown* pPart, const std::string& kind, const std::wstring& uri, IPartBase* pContent, long ticket) {
  const size_t index = m_objects.size();
  ComPtr<IUnknown> identity = Identity(pPart);
  m_objects.push_back(identity);
  m_indexes[identity.Get()] = index;
  Line({"part", std::to_string(index), kind, spool::Utf8(uri), CopyContent(pContent, index),
        ticket < 0 ? std::string() : std::to_string(ticket)});
  return index;
}

long JobSpool::AddTicketOf(IUnknown* pPart) {
  ComPtr<IPartPrintTicket> pTicket;
  HRESULT hr = E_NOINTERFACE;
  if (auto p = As<IFixedDocumentSequence>(pPart)) hr = p->GetPrintTicket(pTicket.Receive());
  else if (auto d = As<IFixedDocument>(pPart)) hr = d->GetPrintTicket(pTicket.Receive());
  else if (auto g = As<IFixedPage>(pPart)) hr = g->GetPrintTicket(pTicket.Receive());
  if (FAILED(hr) || !pTicket) return -1;
  ComPtr<IUnknown> identity = Identity(pTicket.Get());
  if (auto known = m_indexes.find(identity.Get()); known != m_indexes.end()) return static_cast<long>(known->second);
  return static_cast<long>(Add(pTicket.Get(), "ticket", UriOf(pTicket.Get()), pTicket.Get(), -1));
}

void JobSpool::AddResourcesOf(IFixedPage* pPage, size_t pageIndex) {
  ComPtr<IXpsPartIterator> pParts;
  if (FAILED(pPage->GetXpsPartIterator(pParts.Receive())) || !pParts) return;
  for (pParts->Reset(); !pParts->IsDone(); pParts->Next()) {
    ScopedBstr uri;
    ComPtr<IUnknown> pPart;
    if (FAILED(pParts->Current(uri.Receive(), pPart.Receive())) || !pPart) continue;
    ComPtr<IUnknown> identity = Identity(pPart.Get());
    auto known = m_indexes.find(identity.Get());
    const size_t index = known != m_indexes.end()
                             ? known->second
                             : Add(pPart.Get(), "resource", std::wstring(uri.Get() ? uri.Get() : L"", uri.Length()),
                                   As<IPartBase>(pPart.Get()).Get(), -1);
    Line({"resource", std::to_string(pageIndex), std::to_string(index)});
  }
}

void JobSpool::AddDelivered(IUnknown* pPart) {
  size_t index;
  if (As<IXpsDocument>(pPart)) {
    index = Add(pPart, "xpsdocument", L"", nullptr, -1);
  } else if (auto pSequence = As<IFixedDocumentSequence>(pPart)) {
    const long ticket = AddTicketOf(pPart);
    index = Add(pPart, "sequence", UriOf(pSequence.Get()), nullptr, ticket);
  } else if (auto pDocument = As<IFixedDocument>(pPart)) {
    const long ticket = AddTicketOf(pPart);
    index = Add(pPart, "document", UriOf(pDocument.Get()), nullptr, ticket);
  } else if (auto pPage = As<IFixedPage>(pPart)) {
    const long ticket = AddTicketOf(pPart);
    index = Add(pPart, "page", UriOf(pPage.Get()), pPage.Get(), ticket);
    AddResourcesOf(pPage.Get(), index);
  } else {
    auto pBase = As<IPartBase>(pPart);
    index = Add(pPart, "other", UriOf(pBase.Get()), pBase.Get(), -1);
  }
  Line({"deliver", std::to_string(index)});
  Flush();
}

void JobSpool::Begin() {
  m_jobFile.open(m_directory / spool::kJobFile, std::ios::binary | std::ios::trunc);
  Flush();
}

void JobSpool::Flush() {
  // One write of whole records: the runner reads only complete lines.
  m_jobFile.write(m_job.data(), static_cast<std::streamsize>(m_job.size()));
  m_jobFile.flush();
  if (!m_jobFile) throw std::runtime_error("cannot write job.txt in " + m_directory.string());
  m_job.clear();
}

void JobSpool::Finish() {
  Line({"end"});
  Flush();
}

HRESULT JobSpool::Replay(IXpsDocumentConsumer* pConsumer, IPrintPipelineManagerControl* pManager,
                         bool* pShutdownRequested) {
  *pShutdownRequested = false;
  std::ifstream in(m_directory / spool::kResultFile, std::ios::binary);
  std::map<size_t, ComPtr<IPrintWriteStream>> newStreams;  // new parts until their content is in
  std::map<size_t, std::string> newFiles;
  HRESULT result = E_FAIL;  // a run that recorded no result of its own
  auto object = [&](const std::string& text) -> IUnknown* {
    const size_t i = std::stoul(text);
    if (i >= m_objects.size()) throw std::runtime_error("result.txt names part " + text + ", which is none");
    return m_objects[i].Get();
  };
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = spool::Fields(line);
    const std::string& what = f.at(0);
    HRESULT hr = S_OK;
    if (what == "initialize" || what == "result") {
      result = spool::HresultOf(f.at(1));
    } else if (what == "send") {
      IUnknown* pPart = object(f.at(2));
      const std::string& kind = f.at(1);
      if (kind == "xpsdocument") hr = pConsumer->SendXpsDocument(As<IXpsDocument>(pPart).Get());
      else if (kind == "sequence") hr = pConsumer->SendFixedDocumentSequence(As<IFixedDocumentSequence>(pPart).Get());
      else if (kind == "document") hr = pConsumer->SendFixedDocument(As<IFixedDocument>(pPart).Get());
      else if (kind == "page") hr = pConsumer->SendFixedPage(As<IFixedPage>(pPart).Get());
      else hr = pConsumer->SendXpsUnknown(pPart);
    } else if (what == "rewrite") {
      auto pPage = As<IFixedPage>(object(f.at(1)));
      ComPtr<IPrintWriteStream> pStream;
      hr = pPage ? pPage->GetWriteStream(pStream.Receive()) : E_NOINTERFACE;
      if (SUCCEEDED(hr)) hr = WriteFileTo(m_directory / f.at(2), pStream.Get());
    } else if (what == "newpart") {
      const size_t index = std::stoul(f.at(1));
      if (index != m_objects.size()) throw std::runtime_error("result.txt numbers a new part out of order");
      ComPtr<IUnknown> pPart;
      ComPtr<IPrintWriteStream> pStream;
      hr = pConsumer->GetNewEmptyPart(spool::Wide(f.at(2)).c_str(), IID_IPartPrintTicket, pPart.ReceiveVoid(),
                                      pStream.Receive());
      if (SUCCEEDED(hr)) {
        m_objects.push_back(Identity(pPart.Get()));
        newStreams[index] = pStream;
        newFiles[index] = f.at(3);
      }
    } else if (what == "closed") {
      const size_t index = std::stoul(f.at(1));
      hr = newStreams.count(index) ? WriteFileTo(m_directory / newFiles[index], newStreams[index].Get()) : E_UNEXPECTED;
      newStreams.erase(index);
    } else if (what == "setticket") {
      IUnknown* pPart = object(f.at(1));
      ComPtr<IPartPrintTicket> pTicket = f.at(2).empty() ? nullptr : As<IPartPrintTicket>(object(f.at(2)));
      if (auto p = As<IFixedPage>(pPart)) hr = p->SetPrintTicket(pTicket.Get());
      else if (auto d = As<IFixedDocument>(pPart)) hr = d->SetPrintTicket(pTicket.Get());
      else if (auto s = As<IFixedDocumentSequence>(pPart)) hr = s->SetPrintTicket(pTicket.Get());
      else hr = E_NOINTERFACE;
    } else if (what == "deleteresource") {
      auto pPage = As<IFixedPage>(object(f.at(1)));
      hr = pPage ? pPage->DeleteResource(spool::Wide(f.at(2)).c_str()) : E_NOINTERFACE;
    } else if (what == "setpagepart") {
      auto pPage = As<IFixedPage>(object(f.at(1)));
      hr = pPage ? pPage->SetPagePart(object(f.at(2))) : E_NOINTERFACE;
    } else if (what == "compression") {
      auto pPart = As<IPartBase>(object(f.at(1)));
      hr = pPart ? pPart->SetPartCompression(static_cast<EXpsCompressionOptions>(std::stoi(f.at(2)))) : E_NOINTERFACE;
    } else if (what == "closesender") {
      hr = pConsumer->CloseSender();
    } else if (what == "shutdown") {
      *pShutdownRequested = true;
      hr = pManager->RequestShutdown(spool::HresultOf(f.at(1)), nullptr);
    } else if (what == "finished") {
      hr = pManager->FilterFinished();
    } else {
      throw std::runtime_error("result.txt has an unknown record " + what);
    }
    // What the filter was told succeeded and the host refuses ends the job with the host's word.
    if (FAILED(hr)) return hr;
  }
  return result;
}
