#include "pipeline/package_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../package/package_fixtures.h"
#include "pipeline/part_channel.h"
#include "pipeline/parts.h"

using namespace pipeline;

namespace {

ComPtr<IPartPrintTicket> NewTicket(const wchar_t* name, const char* content) {
  void* object = nullptr;
  ComPtr<IPrintWriteStream> stream;
  EXPECT_EQ(MakeNewEmptyPart(name, IID_IPartPrintTicket, &object, stream.Receive()), S_OK);
  ULONG written = 0;
  stream->WriteBytes(content, static_cast<ULONG>(std::strlen(content)), &written);
  stream->Close();
  ComPtr<IPartPrintTicket> ticket;
  ticket.Attach(static_cast<IPartPrintTicket*>(object));
  return ticket;
}

/// Runs the parts of a two-page job straight into a sink, page n getting ticket(n), and
/// commits the output.
template <class TicketOf>
void WriteThroughSink(const fixture::fs::path& in, const fixture::fs::path& out, TicketOf ticketOf) {
  auto reader = std::make_shared<const xps::PackageReader>(in);
  auto sink = MakeCom<PackageSink>(reader, std::make_unique<xps::PackageWriter>(out));
  auto provider = MakeCom<PackageProvider>(reader, nullptr);
  int page = 0;
  for (;;) {
    ComPtr<IUnknown> part;
    ASSERT_EQ(provider->GetXpsPart(part.Receive()), S_OK);
    if (!part) break;
    ComPtr<IFixedDocumentSequence> sequence;
    ComPtr<IFixedDocument> document;
    ComPtr<IFixedPage> fixedPage;
    if (SUCCEEDED(part->QueryInterface(IID_IFixedPage, fixedPage.ReceiveVoid()))) {
      ASSERT_EQ(fixedPage->SetPrintTicket(ticketOf(++page).Get()), S_OK);
      ASSERT_EQ(sink->SendFixedPage(fixedPage.Get()), S_OK);
    } else if (SUCCEEDED(part->QueryInterface(IID_IFixedDocument, document.ReceiveVoid()))) {
      ASSERT_EQ(sink->SendFixedDocument(document.Get()), S_OK);
    } else if (SUCCEEDED(part->QueryInterface(IID_IFixedDocumentSequence, sequence.ReceiveVoid()))) {
      ASSERT_EQ(sink->SendFixedDocumentSequence(sequence.Get()), S_OK);
    }
  }
  sink->CloseSender();
  sink->Commit();
}

class PackageSinkTickets : public testing::Test {
 protected:
  void SetUp() override { fixture::write_zip(m_dir / "in.xps", fixture::make_job({})); }
  std::vector<std::string> PageTickets() const {
    xps::PackageReader out(m_dir / "out.xps");
    std::vector<std::string> tickets;
    for (const auto& page : out.sequence().documents.at(0).pages) tickets.push_back(page.print_ticket.value_or(""));
    return tickets;
  }
  fixture::TempDir m_dir;
};

}  // namespace

// A new ticket set on several pages is one part: written once, every page pointing at it.
TEST_F(PackageSinkTickets, OneNewTicketOnTwoPagesIsWrittenOnce) {
  auto shared = NewTicket(L"/Metadata/Shared_PT.xml", "<shared/>");
  WriteThroughSink(m_dir / "in.xps", m_dir / "out.xps", [&](int) { return shared; });
  EXPECT_EQ(PageTickets(), (std::vector<std::string>{"/Metadata/Shared_PT.xml", "/Metadata/Shared_PT.xml"}));
  auto names = fixture::entry_names(m_dir / "out.xps");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Metadata/Shared_PT.xml"), 1);
}

// Two new tickets asked for under one name: the second got the first's part (the writer kept
// the first part of a name), so a page printed with another page's settings.
TEST_F(PackageSinkTickets, TwoNewTicketsAskedForUnderOneNameEachKeepTheirOwnContent) {
  std::vector<ComPtr<IPartPrintTicket>> tickets{NewTicket(L"/Metadata/fixed_1_PT.xml", "<first/>"),
                                                NewTicket(L"/Metadata/fixed_1_PT.xml", "<second/>")};
  WriteThroughSink(m_dir / "in.xps", m_dir / "out.xps", [&](int page) { return tickets.at(static_cast<size_t>(page - 1)); });
  const auto names = PageTickets();
  ASSERT_EQ(names, (std::vector<std::string>{"/Metadata/fixed_1_PT.xml", "/Metadata/fixed_2_PT.xml"}));
  xps::PackageReader out(m_dir / "out.xps");
  EXPECT_EQ(out.read_part(names[0], 64), "<first/>");
  EXPECT_EQ(out.read_part(names[1], 64), "<second/>");
}
