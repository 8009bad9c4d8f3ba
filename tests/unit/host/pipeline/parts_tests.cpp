/*
 * Exercises the host's page, ticket and resource parts through their COM interfaces. Part names
 * given as relative URIs are resolved against the page's own folder, whether a ticket is being
 * named or a resource looked up or deleted. Content written to a stream takes effect at Close, and
 * a part iterator works from the list as it stood when it was made.
 */
#include <gtest/gtest.h>

#include "oleaut/scoped_bstr.h"
#include "pipeline/part_channel.h"
#include "pipeline/parts.h"

using namespace pipeline;

namespace {

std::shared_ptr<const ByteSource> Bytes(std::string text) {
  return std::make_shared<MemorySource>(std::make_shared<const std::string>(std::move(text)));
}

ComPtr<PagePart> Page(const std::string& name) { return MakeCom<PagePart>(name, "page", Bytes("<FixedPage/>"), nullptr); }

// Collects the stream in pieces of 16 bytes, stopping at an empty read or at the end flag,
// whichever comes first. Content longer than the buffer therefore takes several rounds.
std::string Read(IPartBase* part) {
  ComPtr<IPrintReadStream> stream;
  EXPECT_EQ(part->GetStream(stream.Receive()), S_OK);
  std::string out;
  char buffer[16];
  ULONG n = 0;
  BOOL end = FALSE;
  do {
    stream->ReadBytes(buffer, sizeof buffer, &n, &end);
    out.append(buffer, n);
  } while (n && !end);
  return out;
}

// Closes the stream with nothing written, which gives an empty ticket. The name is kept as passed,
// so a relative one stays unresolved until the ticket is set on a page.
ComPtr<IPartPrintTicket> NewTicket(const wchar_t* name) {
  void* object = nullptr;
  ComPtr<IPrintWriteStream> stream;
  EXPECT_EQ(MakeNewEmptyPart(name, IID_IPartPrintTicket, &object, stream.Receive()), S_OK);
  stream->Close();
  ComPtr<IPartPrintTicket> ticket;
  ticket.Attach(static_cast<IPartPrintTicket*>(object));
  return ticket;
}

}  // namespace

TEST(PagePart, ANewTicketWithARelativeNameIsNamedAfterThePageItIsSetOn) {
  auto page = Page("/Documents/1/Pages/1.fpage");
  // The name a validator forms for a page that had no ticket of its own.
  auto ticket = NewTicket(L".xml/fixedpagefeeddirectionvalidator_1_.xml");
  ASSERT_EQ(page->SetPrintTicket(ticket.Get()), S_OK);
  // The page's folder, /Documents/1/Pages/, is put in front. The leading ".xml" is an ordinary
  // folder name and not a "." step, so it must survive the resolving.
  EXPECT_EQ(UriOf(ticket.Get()), "/Documents/1/Pages/.xml/fixedpagefeeddirectionvalidator_1_.xml");
  ComPtr<IPartPrintTicket> got;
  ASSERT_EQ(page->GetPrintTicket(got.Receive()), S_OK);
  // The page hands back the very object it was given, not a copy.
  EXPECT_EQ(got.Get(), ticket.Get());
}

TEST(PagePart, WithoutATicketGetPrintTicketIsNotFound) {
  auto page = Page("/p.fpage");
  ComPtr<IPartPrintTicket> got;
  EXPECT_EQ(page->GetPrintTicket(got.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_FALSE(got);
}

TEST(PagePart, DeleteResourceRemovesThePagesTicketByItsAbsoluteOrRelativeUri) {
  // From /Documents/1/Pages/ one ../ leads to /Documents/1/, so the second form names the same
  // part as the first. The third differs only in letter case, which part names ignore.
  for (const wchar_t* uri : {L"/Documents/1/Metadata/Page1_PT.xml", L"../Metadata/Page1_PT.xml", L"../METADATA/page1_pt.xml"}) {
    // Each form needs a fresh page, because a successful delete takes the ticket away.
    auto page = Page("/Documents/1/Pages/1.fpage");
    auto ticket = MakeCom<TicketPart>("/Documents/1/Metadata/Page1_PT.xml", "pt", Bytes("<t/>"), nullptr);
    ASSERT_EQ(page->SetPrintTicket(ticket.Get()), S_OK);
    ASSERT_EQ(page->DeleteResource(uri), S_OK) << uri;
    ComPtr<IPartPrintTicket> got;
    EXPECT_EQ(page->GetPrintTicket(got.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) << uri;
  }
}

TEST(PagePart, DeleteResourceOfAnUnknownPartIsNotFoundAndChangesNothing) {
  auto page = Page("/Documents/1/Pages/1.fpage");
  auto font = MakeCom<ResourcePart>("/Resources/f.odttf", "font", Bytes("font"), nullptr);
  page->AddResource(ComPtr<IPartBase>(font.Get()));
  EXPECT_EQ(page->DeleteResource(L"/Resources/other.odttf"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  ComPtr<IUnknown> found;
  // Finding the font shows that the failed delete left it in place. Three ../ steps climb from
  // /Documents/1/Pages/ to the root, so this is /Resources/f.odttf.
  EXPECT_EQ(page->GetPagePart(L"../../../Resources/f.odttf", found.Receive()), S_OK);
  EXPECT_EQ(page->DeleteResource(L"/Resources/f.odttf"), S_OK);
  EXPECT_EQ(page->GetPagePart(L"/Resources/f.odttf", found.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST(PagePart, NewMarkupReplacesTheOldOnlyOnceTheWriteStreamIsClosed) {
  auto page = Page("/p.fpage");
  ComPtr<IPrintWriteStream> stream;
  ASSERT_EQ(page->GetWriteStream(stream.Receive()), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->WriteBytes("<New/>", 6, &written), S_OK);
  // The old markup is still what a reader sees while the new one is being written.
  EXPECT_EQ(Read(page.Get()), "<FixedPage/>");
  // The page counts as changed from Close on, not from the first byte written.
  EXPECT_FALSE(page->Changed());
  stream->Close();
  EXPECT_EQ(Read(page.Get()), "<New/>");
  EXPECT_TRUE(page->Changed());
}

TEST(PagePart, AnswersIPartBaseAndIFixedPageAsOneObject) {
  auto page = Page("/p.fpage");
  ComPtr<IPartBase> base;
  ASSERT_EQ(page->QueryInterface(IID_IPartBase, base.ReceiveVoid()), S_OK);
  ComPtr<IUnknown> a, b;
  // COM tells objects apart by their IUnknown pointer, so asking through either interface must
  // give the same address.
  ASSERT_EQ(base->QueryInterface(IID_IUnknown, a.ReceiveVoid()), S_OK);
  ASSERT_EQ(page->QueryInterface(IID_IUnknown, b.ReceiveVoid()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<IFixedDocument> document;
  EXPECT_EQ(page->QueryInterface(IID_IFixedDocument, document.ReceiveVoid()), E_NOINTERFACE);
  // The host can get from a bare IUnknown back to its own part object, which it needs when a
  // filter returns a part.
  EXPECT_EQ(HostPartOf(a.Get()), static_cast<PartCore*>(page.Get()));
}

TEST(PagePart, PartIteratorWalksTheResourcesAsTheyWereWhenItWasMadeWithTheirUris) {
  auto page = Page("/Documents/1/Pages/1.fpage");
  auto font = MakeCom<ResourcePart>("/Resources/f.odttf", "font", Bytes("font"), nullptr);
  auto image = MakeCom<ResourcePart>("/Resources/i.png", "image", Bytes("png"), nullptr);
  page->AddResource(ComPtr<IPartBase>(font.Get()));
  page->AddResource(ComPtr<IPartBase>(image.Get()));
  ComPtr<IXpsPartIterator> parts;
  ASSERT_EQ(page->GetXpsPartIterator(parts.Receive()), S_OK);
  ASSERT_EQ(page->DeleteResource(L"/Resources/i.png"), S_OK);  // the iterator keeps its own list

  std::vector<std::wstring> uris;
  // The second round shows that Reset starts the walk again; uris is cleared each time, so the
  // check below sees that round alone.
  for (int round = 0; round < 2; ++round) {
    uris.clear();
    parts->Reset();
    for (; !parts->IsDone(); parts->Next()) {
      ScopedBstr uri;
      ComPtr<IUnknown> part;
      ASSERT_EQ(parts->Current(uri.Receive(), part.Receive()), S_OK);
      ComPtr<IPartBase> base;
      ASSERT_EQ(part->QueryInterface(IID_IPartBase, base.ReceiveVoid()), S_OK);
      uris.emplace_back(uri.Get());
    }
  }
  // The deleted image is still listed, in the order the resources were added.
  EXPECT_EQ(uris, (std::vector<std::wstring>{L"/Resources/f.odttf", L"/Resources/i.png"}));
  ScopedBstr uri;
  ComPtr<IUnknown> part;
  // Asking past the end is an error with a null part, unlike the channel's end, which is a
  // success.
  EXPECT_EQ(parts->Current(uri.Receive(), part.Receive()), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
  EXPECT_FALSE(part);
  parts->Next();  // past the end stays at the end
  EXPECT_TRUE(parts->IsDone());
}
