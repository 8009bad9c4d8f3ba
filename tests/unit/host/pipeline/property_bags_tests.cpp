#include <gtest/gtest.h>

#include <cstring>

#include "oleaut/scoped_bstr.h"
#include "oleaut/scoped_variant.h"
#include "pipeline/property_bags.h"

using namespace pipeline;

TEST(PipelinePropertyBag, AnAbsentNameIsNotFoundAndLeavesTheOutputAlone) {
  auto bag = MakeCom<PipelinePropertyBag>();
  ScopedVariant value;
  EXPECT_EQ(bag->GetProperty(L"PrinterName", value.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(value.Type(), VT_EMPTY);
}

TEST(PipelinePropertyBag, GetPropertyHandsOutACopyThatOutlivesTheBagsValue) {
  auto bag = MakeCom<PipelinePropertyBag>();
  ScopedVariant name(L"XPS Printer");
  ASSERT_EQ(bag->AddProperty(L"PrinterName", &name.Get()), S_OK);
  ScopedVariant first;
  ASSERT_EQ(bag->GetProperty(L"PrinterName", first.Receive()), S_OK);
  ASSERT_TRUE(bag->DeleteProperty(L"PrinterName"));
  ASSERT_EQ(first.Type(), VT_BSTR);
  EXPECT_STREQ(first.Get().bstrVal, L"XPS Printer");
  EXPECT_NE(first.Get().bstrVal, name.Get().bstrVal);
  EXPECT_FALSE(bag->DeleteProperty(L"PrinterName"));
}

TEST(PipelinePropertyBag, AHandleValueComesBackAsTheSameHandle) {
  auto bag = MakeCom<PipelinePropertyBag>();
  VARIANT handle;
  VariantInit(&handle);
  handle.vt = VT_HANDLE;
  handle.byref = reinterpret_cast<HANDLE>(0x1234);
  ASSERT_EQ(bag->AddProperty(L"UserSecurityToken", &handle), S_OK);
  ScopedVariant out;
  ASSERT_EQ(bag->GetProperty(L"UserSecurityToken", out.Receive()), S_OK);
  EXPECT_EQ(out.Type(), VT_HANDLE);
  EXPECT_EQ(out.Get().byref, reinterpret_cast<HANDLE>(0x1234));
}

TEST(PipelinePropertyBag, AnObjectValueIsTheSameObjectWithAReferenceOfItsOwn) {
  auto bag = MakeCom<PipelinePropertyBag>();
  auto driver = MakeCom<DriverPropertyBag>(std::map<std::wstring, std::wstring>{{L"VP_Platform", L"DelvanA"}});
  ScopedVariant value(static_cast<IUnknown*>(driver.Get()));
  ASSERT_EQ(bag->AddProperty(L"DriverPropertyBag", &value.Get()), S_OK);
  value.Reset();
  ScopedVariant out;
  ASSERT_EQ(bag->GetProperty(L"DriverPropertyBag", out.Receive()), S_OK);
  ComPtr<IPrinterPropertyBag> fromBag;
  ASSERT_EQ(out.Get().punkVal->QueryInterface(IID_IPrinterPropertyBag, fromBag.ReceiveVoid()), S_OK);
  ScopedBstr platform;
  ASSERT_EQ(fromBag->GetString(L"VP_Platform", platform.Receive()), S_OK);
  EXPECT_STREQ(platform.Get(), L"DelvanA");
}

struct DriverCase {
  const wchar_t* value;
  HRESULT boolResult;
  BOOL boolValue;
  HRESULT intResult;
  LONG intValue;
};

class DriverPropertyBagValues : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverPropertyBagValues, ReadsTextAsBoolAndNumberOnlyWhenItIsOne) {
  const DriverCase& c = GetParam();
  auto bag = MakeCom<DriverPropertyBag>(std::map<std::wstring, std::wstring>{{L"K", c.value}});
  BOOL b = 7;
  EXPECT_EQ(bag->GetBool(L"K", &b), c.boolResult);
  if (SUCCEEDED(c.boolResult)) {
    EXPECT_EQ(b, c.boolValue);
  }
  LONG n = 7;
  EXPECT_EQ(bag->GetInt32(L"K", &n), c.intResult);
  if (SUCCEEDED(c.intResult)) {
    EXPECT_EQ(n, c.intValue);
  }
  ScopedBstr text;
  ASSERT_EQ(bag->GetString(L"K", text.Receive()), S_OK);
  EXPECT_STREQ(text.Get(), c.value);  // the text itself, untouched
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverPropertyBagValues,
                         ::testing::Values(DriverCase{L"true", S_OK, TRUE, DISP_E_TYPEMISMATCH, 0},
                                           DriverCase{L"FALSE", S_OK, FALSE, DISP_E_TYPEMISMATCH, 0},
                                           DriverCase{L"1", S_OK, TRUE, S_OK, 1},
                                           DriverCase{L"-2147483648", DISP_E_TYPEMISMATCH, 0, S_OK, INT32_MIN},
                                           DriverCase{L"2147483648", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
                                           DriverCase{L"12abc", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
                                           DriverCase{L" DelvanA", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0},
                                           DriverCase{L"", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH, 0}));

TEST(DriverPropertyBag, AMissingKeyIsNotFoundForEveryType) {
  auto bag = MakeCom<DriverPropertyBag>(std::map<std::wstring, std::wstring>{});
  BOOL b;
  LONG n;
  ScopedBstr text;
  EXPECT_EQ(bag->GetBool(L"VP_Platform", &b), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(bag->GetInt32(L"VP_Platform", &n), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(bag->GetString(L"VP_Platform", text.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(text.Get(), nullptr);
}

TEST(TicketStreamFactory, EveryStreamReadsTheWholeTicketFromItsStart) {
  auto factory = MakeCom<TicketStreamFactory>(std::string("<ticket/>"));
  for (int round = 0; round < 2; ++round) {
    ComPtr<IPrintReadStream> stream;
    ASSERT_EQ(factory->GetStream(stream.Receive()), S_OK);
    char buffer[32] = {};
    ULONG read = 0;
    BOOL end = FALSE;
    ASSERT_EQ(stream->ReadBytes(buffer, sizeof buffer, &read, &end), S_OK);
    EXPECT_EQ(std::string(buffer, read), "<ticket/>");
    EXPECT_TRUE(end);
  }
}
