// The page validator with doubles of the page, its ticket, the consumer and the streams: the
// new ticket part and its name, the turned orientation, the order of the page's changes, and
// every failure that must end the page.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "FixedPageValidator.h"
#include "ValidatorFixture.h"
#include "logging/HresultError.h"

namespace validator_tests {
namespace {
using ::testing::_;
using ::testing::Eq;
using ::testing::Return;
using ::testing::StrEq;

// Returns S_OK when the call raises nothing, so a test that expects a failure code also fails if
// the page succeeds. An exception of another type passes through and fails the test by itself.
template <class Call>
HRESULT CodeOfHresultError(Call&& call) {
  try {
    call();
  } catch (const HresultError& e) {
    return e.GetHresult();
  }
  return S_OK;
}

class FixedPageValidatorTest : public ValidatorTest {
 protected:
  // Runs one whole page. The validator and its text are gone when this returns, so tests can look
  // at the streams, calls and reference counts that are left behind.
  void Turn(const wchar_t* orientation = L"Portrait") {
    const ScopedBstr text(orientation);
    FixedPageValidator validator(pConsumer.Get(), pPage.Get(), text);
    validator.Convert();
  }
  // The joining separator is a slash even when the directory itself is written with backslashes.
  // For "/Metadata", 3 and "a.xml" the result is
  // "/Metadata/fixedpagefeeddirectionvalidator_3_a.xml".
  std::wstring ExpectedName(const std::wstring& directory, long number, const std::wstring& file) {
    return directory + L"/fixedpagefeeddirectionvalidator_" + std::to_wstring(number) + L"_" + file;
  }
};

TEST_F(FixedPageValidatorTest, TurnedPageGetsTheNewTicketAndTheTurnedMarkup) {
  // The counter is shared by the whole process and earlier tests may have raised it, so the
  // expected number is taken from it before the page runs.
  const long next = FixedPageSaxConvertorValidator::GetTicketPartCounter() + 1;
  Turn(L"Portrait");

  ASSERT_EQ(1u, newPartNames.size());
  EXPECT_EQ(ExpectedName(L"/Documents/1/Metadata", next, L"Page1_PT.xml"), newPartNames[0]);
  EXPECT_EQ(std::vector<std::wstring>{L"psk:Landscape"}, OrientationOptions(pNewTicketContent->Bytes()));
  EXPECT_EQ(1, pNewTicketContent->CloseCalls());
  EXPECT_EQ(kTurnedPageMarkup, pPageOutput->Bytes());
  EXPECT_EQ(1, pPageOutput->CloseCalls());
  EXPECT_EQ(0u, pMarkup->Position()) << "the page's read stream is rewound";
}

// Each expectation stands for exactly one call, and the sequence fails if a call comes early. No
// actions are given, so the mocks still answer with their ON_CALL defaults.
TEST_F(FixedPageValidatorTest, PageChangesInTheOrderTicketThenMarkup) {
  ::testing::Sequence order;
  EXPECT_CALL(*pPage, GetPrintTicket(_)).InSequence(order);
  EXPECT_CALL(*pPage, DeleteResource(StrEq(std::wstring(kTicketUri)))).InSequence(order);
  EXPECT_CALL(*pConsumer, GetNewEmptyPart(_, _, _, _)).InSequence(order);
  EXPECT_CALL(*pPage, SetPrintTicket(Eq(static_cast<IPartPrintTicket*>(pNewTicket.Get())))).InSequence(order);
  EXPECT_CALL(*pPage, GetWriteStream(_)).InSequence(order);
  Turn();
}

TEST_F(FixedPageValidatorTest, SecondRotatedPageGetsTheNextNumber) {
  Turn();
  // The next page: its own ticket content.
  auto pSecondTicket = pipeline_doubles::MemoryPrintReadStream::Create(TicketWithOrientation("Landscape"));
  // The newest ON_CALL wins, so the second page reads this stream. The local pointer keeps the
  // stream alive until the second Turn is over.
  ON_CALL(*pOldTicket, GetStream(_)).WillByDefault(pipeline_mocks::ReturnInterface<0>(pSecondTicket.Get()));
  Turn();
  ASSERT_EQ(2u, newPartNames.size());
  EXPECT_EQ(NumberIn(newPartNames[0]) + 1, NumberIn(newPartNames[1]));
}

// The test runs in two roles. Normally it starts its own executable again with an environment
// variable set and checks only the exit status. In that child the variable selects the first
// branch, where the counter must still be 0, and the return there keeps the child from starting
// another process.
TEST_F(FixedPageValidatorTest, FirstRotatedPageOfTheProcessCarriesNumberOne) {
  if (std::getenv("FDF_VALIDATOR_FRESH_PROCESS")) {
    ASSERT_EQ(0, FixedPageSaxConvertorValidator::GetTicketPartCounter()) << "not a fresh process";
    Turn();
    ASSERT_EQ(1u, newPartNames.size());
    EXPECT_EQ(L"/Documents/1/Metadata/fixedpagefeeddirectionvalidator_1_Page1_PT.xml", newPartNames[0]);
    return;
  }
  // The counter lives as long as the process: run this test alone in a new one.
  char self[PATH_MAX] = {};
  // readlink writes no terminating zero. The zeroed array and the size reduced by one make sure
  // that the path ends in one.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The quotes keep a path with spaces in one piece. The filter repeats the full name of this
  // test, so the two have to be changed together. The child's output is discarded and a failure
  // there shows only as a nonzero status.
  const std::string command = std::string("FDF_VALIDATOR_FRESH_PROCESS=1 '") + self +
                              "' --gtest_filter=FixedPageValidatorTest.FirstRotatedPageOfTheProcessCarriesNumberOne"
                              " >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(command.c_str()));
}

// The directory and file are the two pieces that the new name must take from oldName.
struct PartNameCase {
  const char* name;
  const wchar_t* oldName;
  const wchar_t* directory;
  const wchar_t* file;
};

class TicketPartNameTest : public FixedPageValidatorTest, public ::testing::WithParamInterface<PartNameCase> {};

TEST_P(TicketPartNameTest, NewNameKeepsTheDirectoryOfTheOldPart) {
  const PartNameCase& c = GetParam();
  // Replaces the default name of the old ticket part, so that the validator derives the new name
  // from the one in the case.
  ON_CALL(*pOldTicket, GetUri(_)).WillByDefault(pipeline_mocks::ReturnBstr<0>(c.oldName));
  const long next = FixedPageSaxConvertorValidator::GetTicketPartCounter() + 1;
  Turn();
  ASSERT_EQ(1u, newPartNames.size());
  EXPECT_EQ(ExpectedName(c.directory, next, c.file), newPartNames[0]);
}

// The old name is cut at its last separator of either kind: "/Documents/1\Page1_PT.xml" gives
// "/Documents/1" and "Page1_PT.xml". A name without a separator serves whole as both directory and
// file. The percent case shows that the old name is never read as a format string, since "%25" and
// "%d" must come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, TicketPartNameTest,
    ::testing::Values(PartNameCase{"Slashes", L"/Documents/1/Metadata/Page1_PT.xml", L"/Documents/1/Metadata",
                                   L"Page1_PT.xml"},
                      PartNameCase{"BackSlashes", L"\\Documents\\1\\Metadata\\Page1_PT.xml",
                                   L"\\Documents\\1\\Metadata", L"Page1_PT.xml"},
                      PartNameCase{"BackSlashAfterSlash", L"/Documents/1\\Page1_PT.xml", L"/Documents/1",
                                   L"Page1_PT.xml"},
                      PartNameCase{"SlashAfterBackSlash", L"\\Documents\\1/Page1_PT.xml", L"\\Documents\\1",
                                   L"Page1_PT.xml"},
                      PartNameCase{"NoSeparator", L"Page1_PT.xml", L"Page1_PT.xml", L"Page1_PT.xml"},
                      PartNameCase{"PercentInName", L"/Metadata/100%25_%d.xml", L"/Metadata", L"100%25_%d.xml"}),
    [](const ::testing::TestParamInfo<PartNameCase>& info) { return std::string(info.param.name); });

// ERROR_NOT_FOUND from GetPrintTicket does not end the page; it means that the page has no ticket.
// There is then no old part to delete, and the new content comes from a template, whose
// orientation is still set to the turned one, here from Landscape to ReversePortrait.
TEST_F(FixedPageValidatorTest, PageWithoutTicketGetsOneFromTheTemplate) {
  ON_CALL(*pPage, GetPrintTicket(_)).WillByDefault(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
  EXPECT_CALL(*pPage, DeleteResource(_)).Times(0);
  EXPECT_CALL(*pPage, SetPrintTicket(Eq(static_cast<IPartPrintTicket*>(pNewTicket.Get()))));
  const long next = FixedPageSaxConvertorValidator::GetTicketPartCounter() + 1;
  Turn(L"Landscape");

  ASSERT_EQ(1u, newPartNames.size());
  // With no old part to take a name from, ".xml" stands in for both pieces, which gives
  // ".xml/fixedpagefeeddirectionvalidator_N_.xml" with N as the next number.
  EXPECT_EQ(ExpectedName(L".xml", next, L".xml"), newPartNames[0]);
  const std::string& ticket = pNewTicketContent->Bytes();
  EXPECT_EQ(std::vector<std::wstring>{L"psk:ReversePortrait"}, OrientationOptions(ticket));
  // The template's root as it stands: version first, then the four declarations in their order.
  EXPECT_NE(std::string::npos,
            ticket.find("<psf:PrintTicket version=\"1\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
                        "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\">"))
      << ticket;
  EXPECT_EQ(kTurnedPageMarkup, pPageOutput->Bytes());
}

// Names are given without the "psk:" prefix that the ticket's option carries; the test adds it for
// the comparison.
struct TurnCase {
  const wchar_t* before;
  const wchar_t* after;
};

class OrientationTurnTest : public FixedPageValidatorTest, public ::testing::WithParamInterface<TurnCase> {};

// Builds the validator itself instead of calling Turn, because GetPageOrientation has to be asked
// after Convert while the object still exists. The turned name must agree in both places, the
// validator and the new ticket.
TEST_P(OrientationTurnTest, TicketSelectsTheOrientationOneQuarterTurnOn) {
  const TurnCase& c = GetParam();
  const ScopedBstr text(c.before);
  FixedPageValidator validator(pConsumer.Get(), pPage.Get(), text);
  validator.Convert();
  EXPECT_STREQ(c.after, validator.GetPageOrientation());
  EXPECT_EQ(std::vector<std::wstring>{std::wstring(L"psk:") + c.after},
            OrientationOptions(pNewTicketContent->Bytes()));
}

// Four turns lead back to the start: Portrait, Landscape, ReversePortrait, ReverseLandscape,
// Portrait. A name outside these four stays as it is, and the match is case-sensitive, so
// "portrait" is not turned either. Such names are still written to the new ticket.
INSTANTIATE_TEST_SUITE_P(Turns, OrientationTurnTest,
                         ::testing::Values(TurnCase{L"Portrait", L"Landscape"},
                                           TurnCase{L"Landscape", L"ReversePortrait"},
                                           TurnCase{L"ReversePortrait", L"ReverseLandscape"},
                                           TurnCase{L"ReverseLandscape", L"Portrait"},
                                           TurnCase{L"CustomOrientation", L"CustomOrientation"},
                                           TurnCase{L"portrait", L"portrait"}));

TEST(FixedPageValidatorTurnTest, NullOrientationStaysNull) {
  EXPECT_EQ(nullptr, FixedPageValidator::TurnOrientation(nullptr));
}

// The constructor itself refuses the null pointer, before any Convert. Each message must name the
// parameter at fault, which tells the two refusals apart.
TEST_F(FixedPageValidatorTest, NullConsumerOrPageIsRefusedByName) {
  const ScopedBstr text(L"Portrait");
  try {
    FixedPageValidator validator(nullptr, pPage.Get(), text);
    ADD_FAILURE() << "a null consumer was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("pXpsDocuConsumer is null."));
  }
  try {
    FixedPageValidator validator(pConsumer.Get(), nullptr, text);
    ADD_FAILURE() << "a null page was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("pPage is null."));
  }
}

// The name does double duty: it selects the call that MakeFail breaks and it becomes the suffix of
// the test's name, so it may hold only characters that gtest accepts there.
struct FailingCallCase {
  const char* name;
  HRESULT code;
};

class FailingCallTest : public FixedPageValidatorTest, public ::testing::WithParamInterface<FailingCallCase> {
 protected:
  // Overrides the default of one call and leaves the rest working. A name that matches no branch
  // breaks nothing, and the test then fails because Turn gives S_OK instead of the code. A new
  // case therefore needs its own branch here.
  void MakeFail(const std::string& call, HRESULT code) {
    if (call == "TicketStream") ON_CALL(*pOldTicket, GetStream(_)).WillByDefault(Return(code));
    if (call == "TicketUri") ON_CALL(*pOldTicket, GetUri(_)).WillByDefault(Return(code));
    if (call == "DeleteResource") ON_CALL(*pPage, DeleteResource(_)).WillByDefault(Return(code));
    if (call == "NewEmptyPart") ON_CALL(*pConsumer, GetNewEmptyPart(_, _, _, _)).WillByDefault(Return(code));
    if (call == "SetPrintTicket") ON_CALL(*pPage, SetPrintTicket(_)).WillByDefault(Return(code));
    if (call == "PageReadStream") ON_CALL(*pPage, GetStream(_)).WillByDefault(Return(code));
    if (call == "PageWriteStream") ON_CALL(*pPage, GetWriteStream(_)).WillByDefault(Return(code));
    // Here GetWriteStream succeeds and the stream it hands out fails later, when bytes are written
    // to it. This covers an error raised in the middle of the parse.
    if (call == "MarkupWrite") pPageOutput->FailWriteBytesWith(code);
  }
};

// The code of the failing call must arrive unchanged in the HresultError. The output stream is
// closed only after a page has gone through, so the count stays 0 for failures before the stream
// is opened as well as for those during writing.
TEST_P(FailingCallTest, FailingPipelineCallEndsThePageWithItsCode) {
  const FailingCallCase& c = GetParam();
  MakeFail(c.name, c.code);
  EXPECT_EQ(c.code, CodeOfHresultError([&] { Turn(); }));
  EXPECT_EQ(0, pPageOutput->CloseCalls()) << "a failed page is not closed";
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingCallTest,
                         ::testing::Values(FailingCallCase{"TicketStream", STG_E_READFAULT},
                                           FailingCallCase{"TicketUri", E_OUTOFMEMORY},
                                           FailingCallCase{"DeleteResource", E_ACCESSDENIED},
                                           FailingCallCase{"NewEmptyPart", STG_E_MEDIUMFULL},
                                           FailingCallCase{"SetPrintTicket", E_INVALIDARG},
                                           FailingCallCase{"PageReadStream", STG_E_ACCESSDENIED},
                                           FailingCallCase{"PageWriteStream", E_HANDLE},
                                           FailingCallCase{"MarkupWrite", STG_E_MEDIUMFULL}),
                         [](const ::testing::TestParamInfo<FailingCallCase>& info) {
                           return std::string(info.param.name);
                         });

// The old ticket is deleted before the new part is requested, so a failure between the two steps
// leaves the page without its old ticket and nothing restores it. Since the ticket is handled
// before the markup, the page's write stream is never requested.
TEST_F(FixedPageValidatorTest, FailingNewTicketPartLeavesTheOldTicketDeletedAndTheMarkupUntouched) {
  ON_CALL(*pConsumer, GetNewEmptyPart(_, _, _, _)).WillByDefault(Return(STG_E_MEDIUMFULL));
  EXPECT_CALL(*pPage, DeleteResource(StrEq(std::wstring(kTicketUri))));
  EXPECT_CALL(*pPage, GetWriteStream(_)).Times(0);
  EXPECT_EQ(STG_E_MEDIUMFULL, CodeOfHresultError([&] { Turn(); }));
  EXPECT_TRUE(pPageOutput->Bytes().empty());
}

TEST_F(FixedPageValidatorTest, MarkupThatIsNotWellFormedFailsWithTheReadersCodeAndStaysOpen) {
  // The end tag does not match the open Path element, so the reader fails only after FixedPage has
  // been handled and written.
  pMarkup = pipeline_doubles::MemoryPrintReadStream::Create(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"600\" Height=\"800\">"
      "<Path></Canvas></FixedPage>");
  ON_CALL(*pPage, GetStream(_)).WillByDefault(pipeline_mocks::ReturnInterface<0>(pMarkup.Get()));
  const HRESULT code = CodeOfHresultError([&] { Turn(); });
  // Any failure code will do, as the exact value is up to the XML reader.
  EXPECT_TRUE(FAILED(code));
  EXPECT_EQ(0, pPageOutput->CloseCalls());
  // A find result of 0 means that the output begins with this text. Markup is written while the
  // parse runs, so the declaration and the root's start are already out when the error comes.
  EXPECT_EQ(0u, pPageOutput->Bytes().find("<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedPage "))
      << "what was written before the error stays";
}

// The handler raises a logic_error when Height is missing, in the middle of the parse. The caller
// must receive that exception with its type and text, not an HresultError made from the code with
// which the reader stopped. The catch clauses tell the two outcomes apart.
TEST_F(FixedPageValidatorTest, HandlersOwnErrorIsRaisedAgainAfterTheParse) {
  pMarkup = pipeline_doubles::MemoryPrintReadStream::Create(
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06/fixedpage\" Width=\"600\"/>");
  ON_CALL(*pPage, GetStream(_)).WillByDefault(pipeline_mocks::ReturnInterface<0>(pMarkup.Get()));
  try {
    Turn();
    ADD_FAILURE() << "a page without Height was turned";
  } catch (const HresultError& e) {
    ADD_FAILURE() << "the reader's code replaced the handler's error: " << e.what();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ("FixedPage Hegiht/Width attribute is required by XPS.", e.what());
  }
}

// By now the validator is destroyed, so the one reference left on each object is the fixture's
// own. A higher count would mean that a page keeps an object alive, and a lower one that a
// reference was released twice.
TEST_F(FixedPageValidatorTest, EveryReferenceTakenIsGivenBack) {
  Turn();
  EXPECT_EQ(1u, pPage->RefCount());
  EXPECT_EQ(1u, pConsumer->RefCount());
  EXPECT_EQ(1u, pOldTicket->RefCount());
  EXPECT_EQ(1u, pNewTicket->RefCount());
  EXPECT_EQ(1u, pMarkup->RefCount());
  EXPECT_EQ(1u, pPageOutput->RefCount());
  EXPECT_EQ(1u, pOldTicketContent->RefCount());
  EXPECT_EQ(1u, pNewTicketContent->RefCount());
}
}  // namespace
}  // namespace validator_tests
