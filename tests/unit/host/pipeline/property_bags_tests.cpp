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

TEST(PipelinePropertyBag, AHandleByReferenceComesBackAsTheSameHandle) {
  auto bag = MakeCom<PipelinePropertyBag>();
  VARIANT handle;
  VariantInit(&handle);
  handle.vt = VT_BYREF;
  handle.byref = reinterpret_cast<HANDLE>(0x1234);
  ASSERT_EQ(bag->AddProperty(L"UserSecurityToken", &handle), S_OK);
  ScopedVariant out;
  ASSERT_EQ(bag->GetProperty(L"UserSecurityToken", out.Receive()), S_OK);
  EXPECT_EQ(out.Type(), VT_BYREF);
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
  ASSERT_EQ(fromBag->GetString(ScopedBstr(L"VP_Platform"), platform.Receive()), S_OK);
  EXPECT_STREQ(platform.Get(), L"DelvanA");
}

TEST(DriverPropertyBag, IsAnAutomationObjectWithoutTypeInformation) {
  auto bag = MakeCom<DriverPropertyBag>(std::map<std::wstring, std::wstring>{});
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(bag->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(static_cast<IDispatch*>(bag.Get())));
  UINT count = 7;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ScopedBstr name(L"GetString");
  LPOLESTR names[] = {name.Get()};
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
}

TEST(DriverPropertyBag, NamesAreReadByTheirLengthNotUpToTheFirstZero) {
  auto bag = MakeCom<DriverPropertyBag>(std::map<std::wstring, std::wstring>{{L"K", L"v"}});
  ScopedBstr longer;
  longer.Reset(SysAllocStringLen(L"K\0Z", 3));
  ScopedBstr text;
  EXPECT_EQ(bag->GetString(longer, text.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  ASSERT_EQ(bag->SetString(longer, ScopedBstr(L"w")), S_OK);
  ASSERT_EQ(bag->GetString(ScopedBstr(L"K"), text.Receive()), S_OK);
  EXPECT_STREQ(text.Get(), L"v");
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
  const ScopedBstr key(L"K");
  EXPECT_EQ(bag->GetBool(key, &b), c.boolResult);
  if (SUCCEEDED(c.boolResult)) {
    EXPECT_EQ(b, c.boolValue);
  }
  LONG n = 7;
  EXPECT_EQ(bag->GetInt32(key, &n), c.intResult);
  if (SUCCEEDED(c.intResult)) {
    EXPECT_EQ(n, c.intValue);
  }
  ScopedBstr text;
  ASSERT_EQ(bag->GetString(key, text.Receive()), S_OK);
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
  const ScopedBstr key(L"VP_Platform");
  EXPECT_EQ(bag->GetBool(key, &b), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(bag->GetInt32(key, &n), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(bag->GetString(key, text.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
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
