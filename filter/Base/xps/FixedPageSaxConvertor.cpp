#include "xps/FixedPageSaxConvertor.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "com/combase.h"
#include "io/PrintOutputStream.h"
#include "io/PrintReadStreamToSequentialStream.h"
#include "logging/ThrowHelpers.h"
#include "xps/DefaultSaxContentHandler.h"

void FixedPageSaxConvertor::Convert() {
  // Declared in the reverse order of their release: the read stream goes first, the reader
  // (holding the last reference to the handler) last.
  ComPtr<ISAXXMLReader> pReader;
  ComPtr<IPrintWriteStream> pWriteStream;
  std::optional<PrintOutputStream> printOutput;
  ComPtr<ISAXContentHandler> pHandler;
  ComPtr<ISequentialStream> pAdapter;
  ComPtr<IPrintReadStream> pReadStream;

  THROW_IF_FAILED(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                   pReader.ReceiveVoid()));
  // Set rather than left to the reader's defaults: no DTD, no external entity.
  THROW_IF_FAILED(pReader->putFeature(L"prohibit-dtd", VARIANT_TRUE));
  THROW_IF_FAILED(pReader->putFeature(L"http://xml.org/sax/features/external-general-entities", VARIANT_FALSE));
  THROW_IF_FAILED(pReader->putFeature(L"http://xml.org/sax/features/external-parameter-entities", VARIANT_FALSE));
  GetWriteStream(pWriteStream);
  THROW_IF_NULL(pWriteStream.Get(), "pWriteStream is null.");
  printOutput.emplace(pWriteStream.Get());
  CreateHandler(pHandler, printOutput->GetStream());
  THROW_IF_NULL(pHandler.Get(), "pHandler is null.");
  THROW_IF_FAILED(pReader->putContentHandler(pHandler.Get()));
  GetReadStream(pReadStream);
  THROW_IF_NULL(pReadStream.Get(), "pReadStream is null.");

  auto* pSequential = new (std::nothrow) PrintReadStreamToSequentialStream(pReadStream.Get());
  if (!pSequential) throw std::bad_alloc();
  pAdapter.Attach(pSequential);

  VARIANT input;
  VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = pAdapter.Get();
  input.punkVal->AddRef();
  const HRESULT hrParse = pReader->parse(input);
  VariantClear(&input);

  // A write that failed is the conversion's failure even when the reader finished the parse.
  if (!printOutput->Flush()) {
    const HRESULT hrWrite = printOutput->GetLastError();
    THROW_HRESULT(FAILED(hrWrite) ? hrWrite : E_FAIL);
  }

  std::exception_ptr pHandlerError;
  if (auto* pDefault = dynamic_cast<DefaultSaxContentHandler*>(pHandler.Get())) pHandlerError = pDefault->TakeException();
  if (pHandlerError) std::rethrow_exception(pHandlerError);
  THROW_IF_FAILED(hrParse);

  pWriteStream->Close();
  pReadStream->Seek(0, STREAM_SEEK_SET, nullptr);
}
