// The XPath texts that the print schema handler's queries are built from.
#include <gtest/gtest.h>

#include <string>

#include "com/live_objects.h"
#include "oleaut/scoped_bstr.h"
#include "xps/printschema/PrintSchemaQuery.h"

namespace {

// One row of the text-building table. The shape picks which call follows AddFeature, and that
// decides how the second field is read; for a feature alone it is not read at all, so that row
// leaves it null.
struct QueryCase {
  const char* what;
  const wchar_t* framework;
  enum { kFeatureOption, kFeatureProperty, kFeatureOnly } shape;
  // Prefixes are passed with their colon and joined straight to the name: L"psk:" and
  // L"JobFeedDirection" give psk:JobFeedDirection, and an empty prefix gives the bare name.
  const wchar_t* featurePrefix;
  const wchar_t* second;  // option prefix, or the property's prefix
  const wchar_t* expected;
};

TEST(PrintSchemaQuery, BuildsTheFeatureOptionAndPropertyTexts) {
  const QueryCase cases[] = {
      {"feature and option", L"psf:", QueryCase::kFeatureOption, L"psk:", L"psk:",
       L"//psf:Feature[@name = \"psk:JobFeedDirection\"]/psf:Option | "
       L"//psf:Feature[@name = \"psk:JobFeedDirection\"]/psf:ScoredProperty[@name = \"psk:OptionName\"]/psf:Value"},
      {"the ticket's own framework prefix", L"p:", QueryCase::kFeatureOption, L"k:", L"k:",
       L"//p:Feature[@name = \"k:JobFeedDirection\"]/p:Option | "
       L"//p:Feature[@name = \"k:JobFeedDirection\"]/p:ScoredProperty[@name = \"k:OptionName\"]/p:Value"},
      {"empty prefixes put nothing before the names", L"psf:", QueryCase::kFeatureOption, L"", L"",
       L"//psf:Feature[@name = \"JobFeedDirection\"]/psf:Option | "
       L"//psf:Feature[@name = \"JobFeedDirection\"]/psf:ScoredProperty[@name = \"OptionName\"]/psf:Value"},
      {"feature and scored property", L"psf:", QueryCase::kFeatureProperty, L"ns0000:", L"psk:",
       L"//psf:Feature[@name = \"ns0000:JobFeedDirection\"]//psf:ScoredProperty[@name = \"psk:MediaSizeWidth\"]"},
      {"feature alone", L"psf:", QueryCase::kFeatureOnly, L"psk:", nullptr,
       L"//psf:Feature[@name = \"psk:JobFeedDirection\"]"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs a query of its own, because every Add call appends to the text gathered so
    // far.
    PrintSchemaQuery query(c.framework);
    EXPECT_EQ(query.AddFeature(c.featurePrefix, L"JobFeedDirection"), S_OK);
    if (c.shape == QueryCase::kFeatureOption) {
      // AddOption makes a union: the feature's Option children, then the OptionName property's
      // Value under the same feature. The feature step appears on both sides because each side of
      // an XPath "|" is a complete path.
      EXPECT_EQ(query.AddOption(c.second), S_OK);
    } else if (c.shape == QueryCase::kFeatureProperty) {
      // The property is joined with "//", so it matches at any depth below the feature, whereas
      // the option is joined with "/" and must be a direct child.
      EXPECT_EQ(query.AddScoredProperty(c.second, L"MediaSizeWidth"), S_OK);
    }
    EXPECT_EQ(query.GetText(), c.expected);
    ScopedBstr text;
    EXPECT_EQ(query.GetQuery(text.Receive()), S_OK);
    // Building the string from the stored length checks the length of the system string as well as
    // its characters.
    EXPECT_EQ(std::wstring(text.Get(), text.Length()), c.expected);
  }
}

TEST(PrintSchemaQuery, WithoutAFrameworkPrefixEveryPieceFailsAndNothingIsAppended) {
  // Null and empty must behave alike. The cast gives both list entries one type, which the loop's
  // deduction needs.
  for (const wchar_t* framework : {static_cast<const wchar_t*>(nullptr), L""}) {
    PrintSchemaQuery query(framework);
    EXPECT_EQ(query.AddFeature(L"psk:", L"JobFeedDirection"), E_FAIL);
    EXPECT_EQ(query.AddOption(L"psk:"), E_FAIL);
    EXPECT_EQ(query.AddScoredProperty(L"psk:", L"MediaSizeWidth"), E_FAIL);
    EXPECT_EQ(query.GetText(), L"");
  }
}

TEST(PrintSchemaQuery, CopiesAreIndependentAndGetQueryNeedsAnOutput) {
  PrintSchemaQuery query(L"psf:");
  ASSERT_EQ(query.AddFeature(L"psk:", L"PageMediaSize"), S_OK);
  // The copy is taken after the feature was added, so both start from the same text and a later
  // append to the copy must not show in the original.
  PrintSchemaQuery copy = query;
  ASSERT_EQ(copy.AddScoredProperty(L"psk:", L"MediaSizeWidth"), S_OK);
  EXPECT_EQ(query.GetText(), L"//psf:Feature[@name = \"psk:PageMediaSize\"]");
  EXPECT_NE(copy.GetText(), query.GetText());
  EXPECT_EQ(query.GetQuery(nullptr), E_POINTER);
}

TEST(PrintSchemaQuery, NameHoldingAQuoteCannotEndTheLiteralEarly) {
  PrintSchemaQuery query(L"psf:");
  ASSERT_EQ(query.AddFeature(L"x\"] | //*[@name = \"", L"Y"), S_OK);
  // XPath 1.0 literals have no escape character, so the quoting has to avoid the quote found
  // inside. The joined name holds double quotes but no single one, so single quotes enclose it and
  // the whole input stays one literal.
  EXPECT_EQ(query.GetText(), L"//psf:Feature[@name = 'x\"] | //*[@name = \"Y']");
  PrintSchemaQuery both(L"psf:");
  ASSERT_EQ(both.AddFeature(L"a'", L"b\"c"), S_OK);
  // With both kinds of quote no single literal will do. The prefix a' and the name b"c join to
  // a'b"c, which is cut at the double quote into "a'b", '"' and "c" and put together again by
  // concat.
  EXPECT_EQ(both.GetText(), L"//psf:Feature[@name = concat(\"a'b\", '\"', \"c\")]");
}

}  // namespace
