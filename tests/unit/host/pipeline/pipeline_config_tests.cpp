/*
 * Parses pipeline configurations built from small text helpers and checks the filter list or the
 * refusal. Each filter gives a module, a class id, a name and the interfaces it reads and writes;
 * order in the text is order in the list. Refusals come from a table and must say both what is
 * wrong and which configuration it concerns. The text generated for a single filter and the
 * bundled example go through the same checks on their class ids.
 */
#include <gtest/gtest.h>

#include "filterpipeline/filterpipeline.h"
#include "pipeline/job_error.h"
#include "pipeline/pipeline_config.h"

using pipeline::JobError;
using pipeline::ParsePipelineConfig;

namespace {

// The first two are the interfaces a filter may use for input and output. The stream pair is
// recognised but refused, with a message of its own.
const std::string kProvider = "{b8cf8530-5562-47c4-ab67-b1f69ecf961e}";
const std::string kConsumer = "{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}";
const std::string kReadStream = "{4d47a67c-66cc-4430-850e-daf466fe5bc4}";
const std::string kWriteStream = "{65bb7f1b-371e-4571-8ac7-912f510c1a38}";

// The attributes go in verbatim, so a case can omit or damage one while the rest of the element
// stays valid.
std::string Filter(const std::string& attributes, const std::string& in = kProvider, const std::string& out = kConsumer) {
  return "<Filter " + attributes + "><Input guid=\"" + in + "\"/><Output guid=\"" + out + "\"/></Filter>";
}

std::string Filters(const std::string& body) { return "<?xml version=\"1.0\"?><Filters>" + body + "</Filters>"; }

}  // namespace

TEST(PipelineConfig, ReadsEveryFilterInOrderWithItsModuleClassAndName) {
  auto config = ParsePipelineConfig(
      Filters(Filter(R"(dll="A.dll" clsid="{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}" name="first")") +
              Filter(R"(dll="B.dll" clsid="{00000000-0000-0000-0000-000000000001}" name="second")")),
      "test.xml");
  ASSERT_EQ(config.filters.size(), 2u);
  EXPECT_EQ(config.filters[0].dll, "A.dll");
  EXPECT_EQ(config.filters[0].name, "first");
  EXPECT_EQ(config.filters[0].clsid.Data1, 0xEACDEE4Cu);
  EXPECT_TRUE(IsEqualIID(config.filters[0].input, IID_IXpsDocumentProvider));
  EXPECT_TRUE(IsEqualIID(config.filters[0].output, IID_IXpsDocumentConsumer));
  EXPECT_EQ(config.filters[1].dll, "B.dll");
  // Data4[7] is the last byte of the GUID, the final 01 of the text.
  EXPECT_EQ(config.filters[1].clsid.Data4[7], 1);
}

TEST(PipelineConfig, TheBuiltInSingleFilterTextParsesBack) {
  // Every byte differs from the others, so a swapped field or a wrong byte order would show in the
  // comparison.
  const CLSID clsid = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto config = ParsePipelineConfig(pipeline::SingleFilterConfig("X.dll", clsid, "x"), "built-in");
  ASSERT_EQ(config.filters.size(), 1u);
  EXPECT_TRUE(IsEqualCLSID(config.filters[0].clsid, clsid));
  EXPECT_EQ(config.filters[0].dll, "X.dll");
}

TEST(PipelineConfig, TheBundledExampleConfigurationNamesTheFeedDirectionFilter) {
  auto config = pipeline::LoadPipelineConfig(FDF_SOURCE_DIR "/examples/feed-direction-pipeline.xml");
  ASSERT_EQ(config.filters.size(), 1u);
  EXPECT_EQ(com::GuidToString(config.filters[0].clsid), "{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}");
}

// One refused configuration. The messagePart text must occur in the error detail, so rewording a
// message in the parser means changing it here too.
struct Refusal {
  const char* what;
  std::string xml;
  const char* messagePart;
};

class PipelineConfigRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PipelineConfigRefusal, IsRefusedWithAMessageSayingWhy) {
  const Refusal& refusal = GetParam();
  try {
    ParsePipelineConfig(refusal.xml, "cfg.xml");
    FAIL() << refusal.what << " was accepted";
  } catch (const JobError& e) {
    EXPECT_TRUE(FAILED(e.Hresult()));
    EXPECT_NE(e.Detail().find(refusal.messagePart), std::string::npos) << e.Detail();
    // The second argument of the parser is only a label for messages; no file of that name is
    // opened here.
    EXPECT_NE(e.Detail().find("cfg.xml"), std::string::npos) << e.Detail();
  }
}

// Kept apart from the dll attribute so that cases can leave out either one.
const std::string kClsid = R"(clsid="{EACDEE4C-2721-4DDE-AC0F-F0C6AC5BD0C6}")";

// The consumer GUID is valid as an output but counts as unknown when given as an input, so the
// check depends on position. The external entity case expects the message about the document type:
// the declaration itself is refused, whatever the entity points to.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineConfigRefusal,
    ::testing::Values(
        Refusal{"stream input", Filters(Filter("dll=\"A.dll\" " + kClsid, kReadStream)), "stream interface"},
        Refusal{"stream output", Filters(Filter("dll=\"A.dll\" " + kClsid, kProvider, kWriteStream)), "stream interface"},
        Refusal{"unknown interface", Filters(Filter("dll=\"A.dll\" " + kClsid, "{11111111-2222-3333-4444-555555555555}")),
                "unknown interface"},
        Refusal{"consumer as input", Filters(Filter("dll=\"A.dll\" " + kClsid, kConsumer)), "unknown interface"},
        Refusal{"no dll", Filters(Filter(kClsid)), "no dll"},
        Refusal{"bad clsid", Filters(Filter(R"(dll="A.dll" clsid="EACDEE4C")")), "not a GUID"},
        Refusal{"no clsid", Filters(Filter(R"(dll="A.dll")")), "no clsid"},
        Refusal{"no output", Filters("<Filter dll=\"A.dll\" " + kClsid + "><Input guid=\"" + kProvider + "\"/></Filter>"),
                "no <Output>"},
        Refusal{"not XML", "<Filters><Filter", "not well-formed"},
        Refusal{"wrong root", "<Pipeline/>", "root element"},
        Refusal{"no filter", Filters(""), "names no <Filter>"},
        Refusal{"external entity",
                "<?xml version=\"1.0\"?><!DOCTYPE Filters [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Filters>&x;</Filters>",
                "document type"}));
