#pragma once
/// One streaming rewrite of a fixed page: the page's markup is parsed with the MSXML 6 SAX reader
/// and every event goes to a content handler that writes the new markup as it comes. A derived
/// class says where the markup comes from, where it goes and which handler writes it.
#include <ostream>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "msxml/msxml6.h"

class FixedPageSaxConvertor {
 public:
  FixedPageSaxConvertor() = default;
  FixedPageSaxConvertor(const FixedPageSaxConvertor&) = delete;
  FixedPageSaxConvertor& operator=(const FixedPageSaxConvertor&) = delete;

  /// Parses the read stream into the handler, which writes into the write stream; then closes
  /// the write stream and rewinds the read stream. Raises on failure: HresultError with the
  /// reader's code, with the code of a failing write, or the handler's own exception.
  virtual void Convert();

 protected:
  ~FixedPageSaxConvertor() = default;

  virtual void GetReadStream(ComPtr<IPrintReadStream>& pReadStream) = 0;
  virtual void GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) = 0;
  /// out stays alive until the parse has ended and is flushed by Convert.
  virtual void CreateHandler(ComPtr<ISAXContentHandler>& pHandler, std::ostream& out) = 0;
};
