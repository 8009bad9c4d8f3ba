// The names of the print tickets the filter makes, when the job already holds a part of that
// name: the filter counts its tickets from 0 in every process, so a job filtered twice (or one
// that holds such a name) asks for names the package holds.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "host_harness.h"

using namespace harness;

namespace {

const char* const kNs = "http://schemas.microsoft.com/xps/2005/06";
const std::string kPrintTicketType = std::string(kNs) + "/printticket";

std::string Page(int number) {
  return "<FixedPage xmlns=\"" + std::string(kNs) + "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\"><Path Data=\"M 0,0 L " +
         std::to_string(100 + number) + ",0 100,200 Z\" Fill=\"#FF000000\"/></FixedPage>";
}

/// A job whose pages all lie in /Pages/: documents of pages (by number), each document with or
/// without its own ticket, and pages with their own tickets by name.
struct Layout {
  struct Document {
    std::vector<int> pages;
    std::optional<std::string> ticket;
  };
  std::vector<Document> documents;
  std::map<int, std::pair<std::string, std::string>> pageTickets;  // page -> part name, ticket
};

void WriteJob(const fs::path& path, const Layout& layout) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back("[Content_Types].xml", fixture::ContentTypes());
  entries.emplace_back("_rels/.rels", fixture::Rels({{std::string(kNs) + "/fixedrepresentation", "/FixedDocumentSequence.fdseq"}}));
  std::string sequence = "<FixedDocumentSequence xmlns=\"" + std::string(kNs) + "\">";
  for (size_t d = 0; d < layout.documents.size(); ++d) {
    const std::string name = "Documents/" + std::to_string(d + 1) + ".fdoc";
    sequence += "<DocumentReference Source=\"/" + name + "\"/>";
    std::string document = "<FixedDocument xmlns=\"" + std::string(kNs) + "\">";
    for (int page : layout.documents[d].pages) {
      document += "<PageContent Source=\"/Pages/" + std::to_string(page) + ".fpage\"/>";
      entries.emplace_back("Pages/" + std::to_string(page) + ".fpage", Page(page));
      if (auto it = layout.pageTickets.find(page); it != layout.pageTickets.end()) {
        entries.emplace_back("Pages/_rels/" + std::to_string(page) + ".fpage.rels", fixture::Rels({{kPrintTicketType, it->second.first}}));
        entries.emplace_back(it->second.first.substr(1), it->second.second);
      }
    }
    entries.emplace_back(name, document + "</FixedDocument>");
    if (layout.documents[d].ticket) {
      const std::string ticket = "Metadata/Document" + std::to_string(d + 1) + "_PT.xml";
      entries.emplace_back("Documents/_rels/" + std::to_string(d + 1) + ".fdoc.rels", fixture::Rels({{kPrintTicketType, "/" + ticket}}));
      entries.emplace_back(ticket, *layout.documents[d].ticket);
    }
  }
  entries.emplace_back("FixedDocumentSequence.fdseq", sequence + "</FixedDocumentSequence>");
  fixture::WriteZip(path, entries);
}

/// The print ticket page `page` of a job written by WriteJob (or filtered from one) points at.
std::string TicketOf(const std::map<std::string, std::string>& entries, int page) {
  auto rels = entries.find("Pages/_rels/" + std::to_string(page) + ".fpage.rels");
  if (rels == entries.end()) return {};
  const std::string& xml = rels->second;
  for (size_t at = xml.find("<Relationship "); at != std::string::npos; at = xml.find("<Relationship ", at + 1)) {
    const std::string element = xml.substr(at, xml.find('>', at) - at);
    const size_t target = element.find("Target=\"");
    if (element.find(kPrintTicketType) == std::string::npos || target == std::string::npos) continue;
    const size_t begin = target + 8;
    return element.substr(begin, element.find('"', begin) - begin);
  }
  return {};
}

std::string Entry(const std::map<std::string, std::string>& entries, const std::string& part) {
  auto it = entries.find(part.substr(1));
  return it == entries.end() ? std::string() : it->second;
}

constexpr const char* kNewTicket = "/Pages/.xml/fixedpagefeeddirectionvalidator_1_.xml";

}  // namespace

// The second run's new tickets took the names of the first run's: the writer kept the first
// part of a name, so pages pointed at other pages' tickets, exit 0, the wrong tray printed.
TEST(NewPartNames, AJobFilteredTwiceKeepsEveryPageOnItsOwnTicket) {
  Scratch scratch;
  // Pages 3 and 4 turn in the first run only (their document's ticket says Tray5), pages 1
  // and 2 in the second only (the user's Tray5); each run names its tickets from 1.
  Layout layout;
  layout.documents.push_back({{1, 2}, std::nullopt});
  layout.documents.push_back({{3, 4}, fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray5"}, {"psk:PageOrientation", "psk:Portrait"}})});
  WriteJob(scratch / "in.xps", layout);
  auto first = Host({"-q", "--feed-direction", "LongEdgeFirst", "--orientation", "Portrait", "--input-bin", "Tray1",
                     (scratch / "in.xps").string(), (scratch / "once.xps").string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto once = fixture::ReadZip(scratch / "once.xps");
  ASSERT_EQ(TicketOf(once, 3), kNewTicket) << "the first run did not turn page 3 as this test expects";
  ASSERT_EQ(TicketOf(once, 1), "");

  auto second = Host({"--explain", "-q", "--feed-direction", "LongEdgeFirst", "--orientation", "Portrait", "--input-bin", "Tray5",
                      (scratch / "once.xps").string(), (scratch / "twice.xps").string()});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  auto twice = fixture::ReadZip(scratch / "twice.xps");
  std::set<std::string> tickets;
  for (int page = 1; page <= 4; ++page) {
    const std::string ticket = TicketOf(twice, page);
    ASSERT_FALSE(ticket.empty()) << "page " << page;
    EXPECT_FALSE(Entry(twice, ticket).empty()) << "page " << page << " points at " << ticket << ", which is not written";
    tickets.insert(ticket);
  }
  EXPECT_EQ(tickets.size(), 4u) << "two pages point at one ticket";
  // The pages the second run left alone keep the tickets the first run gave them.
  for (int page : {3, 4}) {
    EXPECT_EQ(TicketOf(twice, page), TicketOf(once, page)) << "page " << page;
    EXPECT_EQ(Entry(twice, TicketOf(twice, page)), Entry(once, TicketOf(once, page))) << "page " << page;
  }
  for (int page : {1, 2})
    EXPECT_NE(Entry(twice, TicketOf(twice, page)).find("Landscape"), std::string::npos) << "page " << page << " is not turned";
}

// An input that holds a part of the name the filter asks for: the new ticket gets a free name
// of the same form, the page points at it, and --explain and the trace say so.
TEST(NewPartNames, ANewTicketNamedLikeAPartOfTheInputGetsAFreeNameThatExplainAndTheTraceGive) {
  Scratch scratch;
  const std::string kept = fixture::Ticket({{"psk:PageInputBin", "ns0000:Tray1"}});
  Layout layout;
  layout.documents.push_back({{1, 2}, std::nullopt});
  layout.pageTickets[2] = {kNewTicket, kept};  // page 2 stays as it is
  WriteJob(scratch / "in.xps", layout);
  const fs::path trace = scratch / "trace.txt";
  auto result = Host({"--explain", "-q", "--trace", "0x1:" + trace.string(), "--input-bin", "Tray5", (scratch / "in.xps").string(),
                      (scratch / "out.xps").string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  auto out = fixture::ReadZip(scratch / "out.xps");
  const std::string renamed = "/Pages/.xml/fixedpagefeeddirectionvalidator_2_.xml";
  EXPECT_EQ(TicketOf(out, 1), renamed);
  EXPECT_NE(Entry(out, renamed).find("Landscape"), std::string::npos);
  EXPECT_EQ(TicketOf(out, 2), kNewTicket);
  EXPECT_EQ(Entry(out, kNewTicket), kept);
  EXPECT_NE(result.err.find("xpsfilterpipe: page 1: the new part \"" + std::string(kNewTicket) + "\" is written as \"" + renamed +
                            "\", since the package holds a part of that name"),
            std::string::npos)
      << result.err;
  std::ifstream in(trace);
  std::stringstream lines;
  lines << in.rdbuf();
  EXPECT_NE(lines.str().find("\"" + std::string(kNewTicket) + "\" \"" + renamed + "\""), std::string::npos) << lines.str();
}
