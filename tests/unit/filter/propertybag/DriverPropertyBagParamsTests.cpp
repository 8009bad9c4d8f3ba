// The driver property bag holder: what it takes from the pipeline bag, what it reads, and
// that it gives back every reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "PipelineMocks.h"
#include "oleaut/scoped_bstr.h"
#include "propertybag/DriverPropertyBagParams.h"

namespace {

using pipeline_mocks::MakeDouble;
using pipeline_mocks::MockPrintPipelinePropertyBag;
using pipeline_mocks::MockPrinterPropertyBag;
using pipeline_mocks::MockUnknown;
using testing::_;
using testing::Invoke;
using testing::NiceMock;
using testing::Return;
using testing::StrictMock;

// GetProperty("DriverPropertyBag") delivering object as VT_UNKNOWN with a reference of its own.
auto DeliverObject(IUnknown* pObject) {
  // The raw pointer is captured without a reference, so the object has to outlive the expectation.
  return Invoke([pObject](const wchar_t*, VARIANT* pVar) {
    pVar->vt = VT_UNKNOWN;
    pVar->punkVal = pObject;
    // A VARIANT owns the reference it carries, and clearing it releases one. Without this AddRef
    // the receiver would give back the test's own reference.
    pObject->AddRef();
    return S_OK;
  });
}

auto ReturnText(const wchar_t* text) {
  // A new string is allocated for each call, since the receiver of a BSTR output has to free it.
  return Invoke([text](BSTR, BSTR* pValue) {
    *pValue = SysAllocString(text);
    return S_OK;
  });
}

std::wstring TakeText(BSTR text) {
  ScopedBstr owner;
  // Takes over the string the caller received, so it is freed when this helper returns. The null
  // check below is not fatal, hence the second test of the pointer before it is read.
  owner.Reset(text);
  EXPECT_NE(text, nullptr) << "text must never be null";
  return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

class DriverPropertyBagParamsTest : public testing::Test {
 protected:
  // Nice mocks let calls without an expectation pass quietly, so each test states just the calls
  // it cares about.
  ComPtr<NiceMock<MockPrintPipelinePropertyBag>> m_pPipelineBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  ComPtr<NiceMock<MockPrinterPropertyBag>> m_pDriverBag = MakeDouble<NiceMock<MockPrinterPropertyBag>>();

  void DeliverDriverBag() {
    // Has to be set before the holder is constructed, because the bag is fetched then. WillOnce
    // also makes a second request fail the test. The cast picks the IUnknown of the printer
    // property bag interface.
    EXPECT_CALL(*m_pPipelineBag, GetProperty(testing::StrEq(L"DriverPropertyBag"), _))
        .WillOnce(DeliverObject(static_cast<IPrinterPropertyBag*>(m_pDriverBag.Get())));
  }
};

TEST_F(DriverPropertyBagParamsTest, PlatformIsReturnedUnchanged) {
  DeliverDriverBag();
  EXPECT_CALL(*m_pDriverBag, GetString(pipeline_mocks::SystemStringEq(L"VP_Platform"), _))
      .WillOnce(ReturnText(L"DelvanB"));
  DriverPropertyBagParams params(m_pPipelineBag);
  EXPECT_TRUE(params.HasDriverPropertyBag());
  EXPECT_EQ(TakeText(params.GetPlatform()), L"DelvanB");
}

TEST_F(DriverPropertyBagParamsTest, PlatformKeepsBlanksAndLetterCase) {
  DeliverDriverBag();
  // Blanks and letter case must survive, because the rotation decision compares the platform
  // exactly: neither L"delvanA" nor L"DelvanA " counts as DelvanA there.
  EXPECT_CALL(*m_pDriverBag, GetString(_, _)).WillOnce(ReturnText(L" delvanB "));
  DriverPropertyBagParams params(m_pPipelineBag);
  EXPECT_EQ(TakeText(params.GetPlatform()), L" delvanB ");
}

TEST_F(DriverPropertyBagParamsTest, MissingPlatformGivesAnEmptyNonNullText) {
  DeliverDriverBag();
  // The two actions run in order, one for each GetPlatform call: first the bag reports a failure,
  // then it reports success but leaves the output untouched.
  EXPECT_CALL(*m_pDriverBag, GetString(testing::StrEq(L"VP_Platform"), _))
      .WillOnce(Return(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)))
      .WillOnce(Return(S_OK));  // success without a text: still never null
  DriverPropertyBagParams params(m_pPipelineBag);
  EXPECT_EQ(TakeText(params.GetPlatform()), L"");
  // The second call reaches the bag again, so a missing platform is not remembered from the first.
  EXPECT_EQ(TakeText(params.GetPlatform()), L"");
}

TEST_F(DriverPropertyBagParamsTest, GetStringPassesTheBagsResultAndValueThrough) {
  DeliverDriverBag();
  // The keys reach the bag as system strings, whatever text the caller passed.
  EXPECT_CALL(*m_pDriverBag, GetString(pipeline_mocks::SystemStringEq(L"VP_OEMNsPrefix"), _))
      .WillOnce(ReturnText(L"abc"));
  EXPECT_CALL(*m_pDriverBag, GetString(pipeline_mocks::SystemStringEq(L"VP_Missing"), _))
      .WillOnce(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
  DriverPropertyBagParams params(m_pPipelineBag);
  ScopedBstr value;
  // The key is passed as a plain wide literal, yet the matcher demands a system string, so the
  // holder has to convert it on the way.
  EXPECT_EQ(params.GetString(L"VP_OEMNsPrefix", value.Receive()), S_OK);
  EXPECT_STREQ(value.Get(), L"abc");
  // Unlike GetPlatform, which turns a failure into an empty text, GetString hands the bag's own
  // error code to the caller.
  EXPECT_EQ(params.GetString(L"VP_Missing", value.Receive()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST_F(DriverPropertyBagParamsTest, EveryReferenceIsGivenBackOnDestruction) {
  DeliverDriverBag();
  {
    DriverPropertyBagParams params(m_pPipelineBag);
    // More than one reference shows that the holder keeps its own. The exact number is left open,
    // as it is an internal matter of the holder.
    EXPECT_GT(m_pDriverBag->RefCount(), 1u);
  }
  // One is the test's own reference. Both the holder's and the one that came in the VARIANT must
  // be gone.
  EXPECT_EQ(m_pDriverBag->RefCount(), 1u);
  EXPECT_EQ(m_pPipelineBag->RefCount(), 1u);  // the pipeline bag is not kept
}

// One way in which the pipeline can fail to deliver a usable bag; the switch in the test turns the
// kind into a mock action.
struct EmptyHolderCase {
  const char* what;
  enum { kNoPipelineBag, kGetPropertyFails, kTextInsteadOfObject, kNullObject, kObjectOfAnotherKind } kind;
};

TEST_F(DriverPropertyBagParamsTest, UndeliveredBagLeavesTheHolderEmptyAndSafe) {
  const EmptyHolderCase cases[] = {
      {"no pipeline bag", EmptyHolderCase::kNoPipelineBag},
      {"GetProperty fails", EmptyHolderCase::kGetPropertyFails},
      {"a text where the bag should be", EmptyHolderCase::kTextInsteadOfObject},
      {"a null object", EmptyHolderCase::kNullObject},
      {"an object that is no printer property bag", EmptyHolderCase::kObjectOfAnotherKind},
  };
  for (const EmptyHolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // New doubles for each row, so that neither expectations nor reference counts carry over from
    // the row before.
    auto pPipelineBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
    auto pOther = MakeDouble<MockUnknown>();
    switch (c.kind) {
      case EmptyHolderCase::kNoPipelineBag:
        break;
      case EmptyHolderCase::kGetPropertyFails:
        EXPECT_CALL(*pPipelineBag, GetProperty(_, _)).WillOnce(Return(E_FAIL));
        break;
      case EmptyHolderCase::kTextInsteadOfObject:
        EXPECT_CALL(*pPipelineBag, GetProperty(_, _)).WillOnce(Invoke([](const wchar_t*, VARIANT* pVar) {
          pVar->vt = VT_BSTR;
          // The string belongs to the VARIANT, so the holder has to clear it even though the type
          // is not the one it wants.
          pVar->bstrVal = SysAllocString(L"not a bag");
          return S_OK;
        }));
        break;
      case EmptyHolderCase::kNullObject:
        EXPECT_CALL(*pPipelineBag, GetProperty(_, _)).WillOnce(Invoke([](const wchar_t*, VARIANT* pVar) {
          // The type is right but the pointer is null, so checking vt alone is not enough before
          // the object is used.
          pVar->vt = VT_UNKNOWN;
          pVar->punkVal = nullptr;
          return S_OK;
        }));
        break;
      case EmptyHolderCase::kObjectOfAnotherKind:
        // A live object that offers no printer property bag interface: it passes the type and null
        // checks and is turned down when asked for that interface.
        EXPECT_CALL(*pPipelineBag, GetProperty(_, _)).WillOnce(DeliverObject(pOther.Get()));
        break;
    }
    {
      // The holder lives in an inner block so that it is destroyed before the reference count is
      // checked below.
      DriverPropertyBagParams params(c.kind == EmptyHolderCase::kNoPipelineBag ? nullptr : pPipelineBag.Get());
      EXPECT_FALSE(params.HasDriverPropertyBag());
      ScopedBstr value;
      // Without a bag there is no result to pass on, so GetString gives a fixed E_FAIL and leaves
      // the value null, while GetPlatform still gives its empty text.
      EXPECT_EQ(params.GetString(L"VP_Platform", value.Receive()), E_FAIL);
      EXPECT_EQ(params.GetString(L"VP_OEMNsPrefix", value.Receive()), E_FAIL);
      EXPECT_EQ(value.Get(), nullptr);
      EXPECT_EQ(TakeText(params.GetPlatform()), L"");
    }
    // Matters most for the last row, where the object was delivered with an extra reference that
    // must be released although the object is of no use.
    EXPECT_EQ(pOther->RefCount(), 1u);
  }
}

TEST_F(DriverPropertyBagParamsTest, BagIsAskedForOnceOnly) {
  StrictMock<MockPrintPipelinePropertyBag>* pStrict = nullptr;
  auto pPipelineBag = MakeDouble<StrictMock<MockPrintPipelinePropertyBag>>();
  pStrict = pPipelineBag.Get();
  // One call is allowed and it fails. The strict mock reports any other call, so a holder that
  // tried again in GetPlatform would fail this test.
  EXPECT_CALL(*pStrict, GetProperty(_, _)).WillOnce(Return(E_FAIL));
  DriverPropertyBagParams params(pPipelineBag);
  EXPECT_EQ(TakeText(params.GetPlatform()), L"");
  EXPECT_EQ(TakeText(params.GetPlatform()), L"");
}

}  // namespace
