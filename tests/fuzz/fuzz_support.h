#pragma once
// Shared pieces of the fuzz harnesses: the COM apartment, the page rewrite over in-memory
// streams, and the well-formedness check of what a rewrite wrote.
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "PipelineStreamDoubles.h"
#include "com/combase.h"
#include "xps/FixedPageSaxConvertor.h"
#include "xps/FixedPageSaxHandlerBase.h"

namespace fuzz_support {

/// Enters the multithreaded apartment once for the whole run, as the pipeline thread does.
inline void EnterApartmentOnce() {
  static const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!entered) std::abort();
}

/// The rewrite the render filter does, from a read stream into a write stream.
class PageRewrite final : public FixedPageSaxConvertor {
 public:
  PageRewrite(IPrintReadStream* pRead, IPrintWriteStream* pWrite, float angle, float scale)
      : m_pRead(pRead), m_pWrite(pWrite), m_angle(angle), m_scale(scale) {}

 protected:
  void GetReadStream(ComPtr<IPrintReadStream>& pReadStream) override { pReadStream = m_pRead; }
  void GetWriteStream(ComPtr<IPrintWriteStream>& pWriteStream) override { pWriteStream = m_pWrite; }
  void CreateHandler(ComPtr<ISAXContentHandler>& pHandler, std::ostream& out) override {
    pHandler.Attach(new FixedPageSaxHandlerBase(out, m_angle, m_scale));
  }

 private:
  ComPtr<IPrintReadStream> m_pRead;
  ComPtr<IPrintWriteStream> m_pWrite;
  float m_angle;
  float m_scale;
};

/// Rewrites markup; true when the rewrite succeeded, with what it wrote in out.
inline bool Rewrite(const std::string& markup, float angle, float scale, std::string& out) {
  auto pRead = pipeline_doubles::MemoryPrintReadStream::Create(markup);
  auto pWrite = pipeline_doubles::MemoryPrintWriteStream::Create();
  try {
    PageRewrite rewrite(pRead.Get(), pWrite.Get(), angle, scale);
    rewrite.Convert();
  } catch (...) {
    return false;
  }
  out = pWrite->Bytes();
  return true;
}

inline void SilentErrors(void*, const char*, ...) {}

/// Aborts (a finding) when text is not a well-formed XML document.
inline void RequireWellFormed(const std::string& text, const std::string& input) {
  static const bool quiet = [] {
    xmlSetGenericErrorFunc(nullptr, SilentErrors);
    return true;
  }();
  (void)quiet;
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "rewritten.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (!doc) {
    std::fprintf(stderr, "rewrite succeeded but wrote markup that is not well-formed\n--- input (%zu bytes)\n%.*s\n"
                 "--- output (%zu bytes)\n%.*s\n", input.size(), static_cast<int>(std::min<std::size_t>(input.size(), 4000)),
                 input.data(), text.size(), static_cast<int>(std::min<std::size_t>(text.size(), 4000)), text.data());
    std::abort();
  }
  xmlFreeDoc(doc);
}

}  // namespace fuzz_support
