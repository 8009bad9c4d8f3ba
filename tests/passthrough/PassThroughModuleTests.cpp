// PassThroughFilter.so as the pipeline host uses it: loaded with dlopen, its class factory
// reached through DllGetClassObject, and a whole job sent through it unchanged.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "PassThroughFilterClsid.h"
#include "PipelineMocks.h"
#include "PipelineStreamDoubles.h"
#include "TicketDoubles.h"
#include "win32/usertoken.h"

using namespace pipeline_mocks;
using namespace ticket_doubles;
using testing::_;
using testing::InSequence;
using testing::NiceMock;
using testing::Return;
using testing::StrEq;

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFn = HRESULT (*)();

// Loads the module afresh for each test, so no test links against it. A test's local pointers are
// released when its body returns, before TearDown asks about living objects and drops the library.
class PassThroughModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a job. RTLD_LOCAL
    // keeps the module's symbols out of the lookups of libraries loaded later.
    m_module = dlopen(PASSTHROUGH_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_module, nullptr) << dlerror();
    m_getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(m_module, "DllGetClassObject"));
    m_canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(m_module, "DllCanUnloadNow"));
    ASSERT_NE(m_getClassObject, nullptr);
    ASSERT_NE(m_canUnloadNow, nullptr);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so the handle and the function
    // pointer may still be null here.
    if (m_module) {
      if (m_canUnloadNow) {
        // Must come before dlclose, after which the pointer may lead into unmapped code.
        EXPECT_EQ(m_canUnloadNow(), S_OK) << "an object of the module is still alive";
      }
      dlclose(m_module);
    }
  }

  // Returns null on failure, so the caller has to check. gtest's fatal assertions need a void
  // function, hence EXPECT and the test of pFactory. The factory is released on return; the filter
  // stays counted in the module by itself.
  ComPtr<IPrintPipelineFilter> CreateFilter() {
    ComPtr<IClassFactory> pFactory;
    EXPECT_EQ(m_getClassObject(CLSID_PassThroughFilter, IID_IClassFactory, pFactory.ReceiveVoid()), S_OK);
    ComPtr<IPrintPipelineFilter> pFilter;
    if (pFactory) {
      EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IPrintPipelineFilter, pFilter.ReceiveVoid()), S_OK);
    }
    return pFilter;
  }

  void* m_module = nullptr;
  GetClassObjectFn m_getClassObject = nullptr;
  CanUnloadNowFn m_canUnloadNow = nullptr;
};

}  // namespace

TEST_F(PassThroughModuleTest, ExportsOnlyTheTwoEntryPoints) {
  // The base library linked into the module stays private to it.
  EXPECT_EQ(dlsym(m_module, "_Z27HresultFromCurrentExceptionv"), nullptr);
  // dlsym needs the exact mangled name, so renaming the method or changing its parameters calls
  // for a new string here.
  EXPECT_EQ(dlsym(m_module, "_ZN16RenderFilterBase19CloseDocumentSenderEv"), nullptr);
  EXPECT_EQ(dlsym(m_module, "DllMain"), nullptr);
}

TEST_F(PassThroughModuleTest, ClassObjectIsGivenOnlyForItsOwnClass) {
  // Starts as a non-null dummy, so that the null check after the refused class proves the module
  // cleared it.
  void* pOut = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_getClassObject(CLSID_PassThroughFilter, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(m_getClassObject(CLSID_NULL, IID_IClassFactory, &pOut), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(pOut, nullptr);
  // Here a factory is created, refuses the interface and is deleted by its Release. The module's
  // count goes 0, 1, 0, which the S_OK below confirms.
  EXPECT_EQ(m_getClassObject(CLSID_PassThroughFilter, IID_IPrintPipelineFilter, &pOut), E_NOINTERFACE);
  EXPECT_EQ(m_canUnloadNow(), S_OK);

  ComPtr<IClassFactory> pFactory;
  ASSERT_EQ(m_getClassObject(CLSID_PassThroughFilter, IID_IClassFactory, pFactory.ReceiveVoid()), S_OK);
  EXPECT_EQ(m_canUnloadNow(), S_FALSE);
  auto pOuter = MakeDouble<NiceMock<MockUnknown>>();
  // Aggregation is refused before the out-parameter is looked at, and no filter is created.
  EXPECT_EQ(pFactory->CreateInstance(pOuter->Identity(), IID_IUnknown, &pOut), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  // The filter is built before its QueryInterface refuses IStream, so CreateInstance's own Release
  // has to delete it.
  EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IStream, &pOut), E_NOINTERFACE);
  EXPECT_EQ(pOut, nullptr);

  ComPtr<IUnknown> pFilter;
  ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IUnknown, pFilter.ReceiveVoid()), S_OK);
  // With factory and filter alive the count is 2. Dropping the factory leaves 1, still S_FALSE,
  // and dropping the filter leaves 0.
  pFactory.Reset();
  EXPECT_EQ(m_canUnloadNow(), S_FALSE) << "the filter keeps the module";
  pFilter.Reset();
  EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(PassThroughModuleTest, WholeJobPassesThroughUnchangedInOrder) {
  const HANDLE token = IssueUserToken("carol");
  auto pCommunicator = MakeDouble<NiceMock<MockInterFilterCommunicator>>();
  auto pBag = MakeDouble<NiceMock<MockPrintPipelinePropertyBag>>();
  auto pManager = MakeDouble<NiceMock<MockPrintPipelineManagerControl>>();
  auto pReader = MakeDouble<NiceMock<MockXpsDocumentProvider>>();
  // Strict, so a call to the writer that is not expected below fails the test. The expectations
  // name no action, so gmock returns zero, which is S_OK.
  auto pWriter = MakeDouble<testing::StrictMock<MockXpsDocumentConsumer>>();
  auto pUserTicket = MakeDouble<NiceMock<MockPrintReadStreamFactory>>();
  const std::string userTicket = Ticket(Feature("psk:PageOrientation", "psk:Portrait"));
  ON_CALL(*pUserTicket, GetStream(_)).WillByDefault([&](IPrintReadStream** ppStream) {
    *ppStream = pipeline_doubles::MemoryPrintReadStream::Create(userTicket).Detach();
    return S_OK;
  });
  ON_CALL(*pCommunicator, RequestReader(_)).WillByDefault(ReturnInterface<0>(pReader.Get()));
  ON_CALL(*pCommunicator, RequestWriter(_)).WillByDefault(ReturnInterface<0>(pWriter.Get()));
  // gmock tries the newest ON_CALL first, so this catch-all has to precede the named properties.
  // PrinterName gets its text, while a name not listed below gets E_FAIL.
  ON_CALL(*pBag, GetProperty(_, _)).WillByDefault(Return(E_FAIL));
  ON_CALL(*pBag, GetProperty(StrEq(L"PerUserPrintTicket"), _)).WillByDefault(ReturnVariantObject<1>(pUserTicket->Identity()));
  ON_CALL(*pBag, GetProperty(StrEq(L"PrinterName"), _)).WillByDefault(ReturnVariantText<1>(L"Printer"));
  ON_CALL(*pBag, GetProperty(StrEq(L"UserSecurityToken"), _)).WillByDefault(ReturnVariantHandle<1>(token));

  auto pPageTicket = TicketPart(Ticket(Feature("psk:PageInputBin", "ns0000:Tray5")));
  auto pSequence = MakeDouble<NiceMock<MockFixedDocumentSequence>>();
  auto pDocument = MakeDouble<NiceMock<MockFixedDocument>>();
  auto pPage1 = MakeDouble<NiceMock<MockFixedPage>>();
  auto pPage2 = MakeDouble<NiceMock<MockFixedPage>>();
  auto pImage = MakeDouble<NiceMock<MockPartBase>>();
  ON_CALL(*pSequence, GetPrintTicket(_)).WillByDefault(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
  ON_CALL(*pDocument, GetPrintTicket(_)).WillByDefault(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
  // Only the first page carries a ticket of its own; the sequence, the document and the second
  // page answer that none was found.
  ON_CALL(*pPage1, GetPrintTicket(_)).WillByDefault(ReturnInterface<0>(pPageTicket.Get()));
  ON_CALL(*pPage2, GetPrintTicket(_)).WillByDefault(Return(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)));
  // Borrowed pointers: the ComPtrs above keep the parts alive, and the reader adds a reference for
  // each part it hands out.
  const std::vector<IUnknown*> parts = {pSequence->Identity(), pDocument->Identity(), pPage1->Identity(),
                                        pImage->Identity(), pPage2->Identity()};
  // Calls one to five deliver the parts and bring next to 5. From the sixth on the reader returns
  // S_OK with null, the end of the job.
  std::size_t next = 0;
  ON_CALL(*pReader, GetXpsPart(_)).WillByDefault([&](IUnknown** ppPart) {
    *ppPart = next < parts.size() ? parts[next++] : nullptr;
    if (*ppPart) (*ppPart)->AddRef();
    return S_OK;
  });
  {
    // Orders just the expectations made in this block. The image sits between the two pages to
    // show that a resource keeps its place, and it goes out through SendXpsUnknown as it answers
    // no document or page interface.
    InSequence order;
    EXPECT_CALL(*pWriter, SendFixedDocumentSequence(static_cast<IFixedDocumentSequence*>(pSequence.Get())));
    EXPECT_CALL(*pWriter, SendFixedDocument(static_cast<IFixedDocument*>(pDocument.Get())));
    EXPECT_CALL(*pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage1.Get())));
    EXPECT_CALL(*pWriter, SendXpsUnknown(pImage->Identity()));
    EXPECT_CALL(*pWriter, SendFixedPage(static_cast<IFixedPage*>(pPage2.Get())));
    EXPECT_CALL(*pWriter, CloseSender());
  }
  // The pages pass untouched.
  EXPECT_CALL(*pPage1, GetWriteStream(_)).Times(0);
  // NiceMock would let such a call pass silently; Times(0) turns it into a failure.
  EXPECT_CALL(*pPage1, SetPrintTicket(_)).Times(0);
  EXPECT_CALL(*pManager, RequestShutdown(_, _)).Times(0);

  ComPtr<IPrintPipelineFilter> pFilter = CreateFilter();
  ASSERT_TRUE(pFilter);
  ASSERT_EQ(pFilter->InitializeFilter(pCommunicator.Get(), pBag.Get(), pManager.Get()), S_OK);
  EXPECT_EQ(pFilter->StartOperation(), S_OK);
  // The filter has to go before the counts are read, since it may hold references for as long as
  // it lives. Each double should then be back at 1, the reference of the test's own ComPtr.
  pFilter.Reset();
  for (ULONG refs : {pCommunicator->RefCount(), pBag->RefCount(), pManager->RefCount(), pReader->RefCount(),
                     pWriter->RefCount(), pUserTicket->RefCount(), pSequence->RefCount(), pDocument->RefCount(),
                     pPage1->RefCount(), pPage2->RefCount(), pImage->RefCount(), pPageTicket->RefCount()}) {
    EXPECT_EQ(refs, 1u) << "the module kept a reference";
  }
  RevokeUserToken(token);
}
