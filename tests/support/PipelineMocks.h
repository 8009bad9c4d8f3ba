#pragma once
// GMock doubles of every print filter pipeline interface (filterpipeline/filterpipeline.h).
//
// Each double is a real COM object: it counts its references, answers QueryInterface for its
// interfaces and their bases (and IUnknown), and deletes itself at its last Release. Make one
// with MakeDouble<T>(), which hands the first reference to a ComPtr; a test that keeps that
// ComPtr can check with RefCount() that the code under test gave back every reference it
// took, and gmock reports a double that is never deleted as a leak.
//
//   auto pPage = MakeDouble<testing::NiceMock<MockFixedPage>>();
//   EXPECT_CALL(*pPage, GetPrintTicket(testing::_)).WillOnce(testing::Return(E_FAIL));
//   ...
//   EXPECT_EQ(pPage->RefCount(), 1u);  // only the test's own reference is left
#include <gmock/gmock.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "filterpipeline/interface_bases.h"
#include "oleaut/oleauto.h"

namespace pipeline_mocks {

/// The reference count and QueryInterface of a double implementing Interfaces.
template <class First, class... Rest>
class ComDouble : public First, public Rest... {
 public:
  ComDouble(const ComDouble&) = delete;
  ComDouble& operator=(const ComDouble&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsRefused(riid)) return E_NOINTERFACE;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = Identity();
    } else {
      (com::CastToInterface<First>(this, riid, ppv) || ... || com::CastToInterface<Rest>(this, riid, ppv));
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return m_refs.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  /// References held now, the test's own included.
  ULONG RefCount() const { return m_refs.load(); }
  /// The object's IUnknown identity.
  IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
  /// From now on QueryInterface answers E_NOINTERFACE for riid, as an object that does not
  /// implement it would.
  void Refuse(REFIID riid) {
    std::lock_guard<std::mutex> lock(m_refusedLock);
    m_refused.push_back(riid);
  }

 protected:
  ComDouble() = default;
  virtual ~ComDouble() = default;

 private:
  bool IsRefused(REFIID riid) {
    std::lock_guard<std::mutex> lock(m_refusedLock);
    for (const IID& refused : m_refused)
      if (IsEqualIID(refused, riid)) return true;
    return false;
  }

  std::atomic<ULONG> m_refs{1};
  std::mutex m_refusedLock;
  std::vector<IID> m_refused;
};

/// A new double whose first reference the returned ComPtr holds.
template <class T, class... Args>
ComPtr<T> MakeDouble(Args&&... args) {
  ComPtr<T> p;
  p.Attach(new T(std::forward<Args>(args)...));
  return p;
}

// ---- The doubles, one per interface. ----

/// An object that answers IUnknown only (a reader or writer of the wrong kind, say).
class MockUnknown : public ComDouble<IUnknown> {};

class MockPrintReadStream : public ComDouble<IPrintReadStream> {
 public:
  MOCK_METHOD(HRESULT, Seek, (LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition), (override));
  MOCK_METHOD(HRESULT, ReadBytes, (void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile),
              (override));
};

class MockPrintWriteStream : public ComDouble<IPrintWriteStream> {
 public:
  MOCK_METHOD(HRESULT, WriteBytes, (const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten), (override));
  MOCK_METHOD(void, Close, (), (override));
};

class MockPrintReadStreamFactory : public ComDouble<IPrintReadStreamFactory> {
 public:
  MOCK_METHOD(HRESULT, GetStream, (IPrintReadStream * *ppStream), (override));
};

class MockImgErrorInfo : public ComDouble<IImgErrorInfo> {
 public:
  MOCK_METHOD(HRESULT, GetGUID, (GUID * pGUID), (override));
  MOCK_METHOD(HRESULT, GetSource, (BSTR * pBstrSource), (override));
  MOCK_METHOD(HRESULT, GetDescription, (BSTR * pBstrDescription), (override));
  MOCK_METHOD(HRESULT, GetHelpFile, (BSTR * pBstrHelpFile), (override));
  MOCK_METHOD(HRESULT, GetHelpContext, (DWORD * pdwHelpContext), (override));
  MOCK_METHOD(HRESULT, GetDeveloperDescription, (BSTR * pbstrDevDescription), (override));
  MOCK_METHOD(HRESULT, GetUserErrorId, (GUID * pErrorId), (override));
  MOCK_METHOD(HRESULT, GetUserParameterCount, (ULONG * pcUserParams), (override));
  MOCK_METHOD(HRESULT, GetUserParameter, (ULONG cParam, BSTR* pbstrParam), (override));
  MOCK_METHOD(HRESULT, GetUserFallback, (BSTR * pbstrFallback), (override));
  MOCK_METHOD(HRESULT, GetExceptionId, (DWORD * pExceptionId), (override));
  MOCK_METHOD(HRESULT, DetachErrorInfo, (ImgErrorInfo * pErrorInfo), (override));
};

#define FDF_MOCK_PART_BASE_METHODS                                                              \
  MOCK_METHOD(HRESULT, GetUri, (BSTR * uri), (override));                                       \
  MOCK_METHOD(HRESULT, GetStream, (IPrintReadStream * *ppStream), (override));                  \
  MOCK_METHOD(HRESULT, GetPartCompression, (EXpsCompressionOptions * pCompression), (override)); \
  MOCK_METHOD(HRESULT, SetPartCompression, (EXpsCompressionOptions compression), (override))

/// A part of no particular kind (a resource such as a font or an image).
class MockPartBase : public ComDouble<IPartBase> {
 public:
  FDF_MOCK_PART_BASE_METHODS;
};

class MockPartPrintTicket : public ComDouble<IPartPrintTicket> {
 public:
  FDF_MOCK_PART_BASE_METHODS;
};

class MockPartThumbnail : public ComDouble<IPartThumbnail> {
 public:
  FDF_MOCK_PART_BASE_METHODS;
  MOCK_METHOD(HRESULT, GetThumbnailProperties, (BSTR * pContentType), (override));
  MOCK_METHOD(HRESULT, SetThumbnailContent, (const wchar_t* pContentType), (override));
};

class MockXpsDocument : public ComDouble<IXpsDocument> {
 public:
  MOCK_METHOD(HRESULT, GetThumbnail, (IPartThumbnail * *ppThumbnail), (override));
  MOCK_METHOD(HRESULT, SetThumbnail, (IPartThumbnail * pThumbnail), (override));
};

#define FDF_MOCK_TICKETED_PART_METHODS                                                   \
  MOCK_METHOD(HRESULT, GetUri, (BSTR * uri), (override));                                \
  MOCK_METHOD(HRESULT, GetPrintTicket, (IPartPrintTicket * *ppPrintTicket), (override)); \
  MOCK_METHOD(HRESULT, SetPrintTicket, (IPartPrintTicket * pPrintTicket), (override))

class MockFixedDocumentSequence : public ComDouble<IFixedDocumentSequence> {
 public:
  FDF_MOCK_TICKETED_PART_METHODS;
};

class MockFixedDocument : public ComDouble<IFixedDocument> {
 public:
  FDF_MOCK_TICKETED_PART_METHODS;
};

#define FDF_MOCK_FIXED_PAGE_OWN_METHODS                                                     \
  MOCK_METHOD(HRESULT, GetPagePart, (const wchar_t* uri, IUnknown** ppUnk), (override));    \
  MOCK_METHOD(HRESULT, GetWriteStream, (IPrintWriteStream * *ppWriteStream), (override));   \
  MOCK_METHOD(HRESULT, SetPagePart, (IUnknown * pUnk), (override));                         \
  MOCK_METHOD(HRESULT, DeleteResource, (const wchar_t* uri), (override));                    \
  MOCK_METHOD(HRESULT, GetXpsPartIterator, (IXpsPartIterator * *pXpsPartIt), (override))

class MockFixedPage : public ComDouble<IFixedPage> {
 public:
  FDF_MOCK_PART_BASE_METHODS;
  MOCK_METHOD(HRESULT, GetPrintTicket, (IPartPrintTicket * *ppPrintTicket), (override));
  MOCK_METHOD(HRESULT, SetPrintTicket, (IPartPrintTicket * pPrintTicket), (override));
  FDF_MOCK_FIXED_PAGE_OWN_METHODS;
};

/// A part that answers both IFixedDocument and IFixedPage (the methods they share are one).
class MockFixedDocumentAndPage : public ComDouble<IFixedDocument, IFixedPage> {
 public:
  FDF_MOCK_PART_BASE_METHODS;
  MOCK_METHOD(HRESULT, GetPrintTicket, (IPartPrintTicket * *ppPrintTicket), (override));
  MOCK_METHOD(HRESULT, SetPrintTicket, (IPartPrintTicket * pPrintTicket), (override));
  FDF_MOCK_FIXED_PAGE_OWN_METHODS;
};

class MockXpsDocumentProvider : public ComDouble<IXpsDocumentProvider> {
 public:
  MOCK_METHOD(HRESULT, GetXpsPart, (IUnknown * *ppIXpsPart), (override));
};

class MockXpsDocumentConsumer : public ComDouble<IXpsDocumentConsumer> {
 public:
  MOCK_METHOD(HRESULT, SendXpsUnknown, (IUnknown * pUnknown), (override));
  MOCK_METHOD(HRESULT, SendXpsDocument, (IXpsDocument * pIXpsDocument), (override));
  MOCK_METHOD(HRESULT, SendFixedDocumentSequence, (IFixedDocumentSequence * pIFixedDocumentSequence), (override));
  MOCK_METHOD(HRESULT, SendFixedDocument, (IFixedDocument * pIFixedDocument), (override));
  MOCK_METHOD(HRESULT, SendFixedPage, (IFixedPage * pIFixedPage), (override));
  MOCK_METHOD(HRESULT, CloseSender, (), (override));
  MOCK_METHOD(HRESULT, GetNewEmptyPart,
              (const wchar_t* uri, REFIID riidPartToCreate, void** ppNewObject, IPrintWriteStream** ppWriteStream),
              (override));
};

class MockInterFilterCommunicator : public ComDouble<IInterFilterCommunicator> {
 public:
  MOCK_METHOD(HRESULT, RequestReader, (void** ppIReader), (override));
  MOCK_METHOD(HRESULT, RequestWriter, (void** ppIWriter), (override));
};

class MockPrintPipelinePropertyBag : public ComDouble<IPrintPipelinePropertyBag> {
 public:
  MOCK_METHOD(HRESULT, AddProperty, (const wchar_t* pszName, const VARIANT* pVar), (override));
  MOCK_METHOD(HRESULT, GetProperty, (const wchar_t* pszName, VARIANT* pVar), (override));
  MOCK_METHOD(BOOL, DeleteProperty, (const wchar_t* pszName), (override));
};

class MockPrinterPropertyBag : public ComDouble<IPrinterPropertyBag> {
 public:
  MOCK_METHOD(HRESULT, GetTypeInfoCount, (UINT * pctinfo), (override));
  MOCK_METHOD(HRESULT, GetTypeInfo, (UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo), (override));
  MOCK_METHOD(HRESULT, GetIDsOfNames, (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId),
              (override));
  MOCK_METHOD(HRESULT, Invoke,
              (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
               EXCEPINFO* pExcepInfo, UINT* puArgErr),
              (override));
  MOCK_METHOD(HRESULT, GetBool, (BSTR bstrName, BOOL* pbValue), (override));
  MOCK_METHOD(HRESULT, SetBool, (BSTR bstrName, BOOL bValue), (override));
  MOCK_METHOD(HRESULT, GetInt32, (BSTR bstrName, LONG* pnValue), (override));
  MOCK_METHOD(HRESULT, SetInt32, (BSTR bstrName, LONG nValue), (override));
  MOCK_METHOD(HRESULT, GetString, (BSTR bstrName, BSTR* pbstrValue), (override));
  MOCK_METHOD(HRESULT, SetString, (BSTR bstrName, BSTR bstrValue), (override));
  MOCK_METHOD(HRESULT, GetBytes, (BSTR bstrName, DWORD* pcbValue, BYTE** ppValue), (override));
  MOCK_METHOD(HRESULT, SetBytes, (BSTR bstrName, DWORD cbValue, BYTE* pValue), (override));
  MOCK_METHOD(HRESULT, GetReadStream, (BSTR bstrName, IStream** ppValue), (override));
  MOCK_METHOD(HRESULT, GetWriteStream, (BSTR bstrName, IStream** ppValue), (override));
};

class MockPrintPipelineManagerControl : public ComDouble<IPrintPipelineManagerControl> {
 public:
  MOCK_METHOD(HRESULT, RequestShutdown, (HRESULT hrReason, IImgErrorInfo* pReason), (override));
  MOCK_METHOD(HRESULT, FilterFinished, (), (override));
};

class MockPrintPipelineFilter : public ComDouble<IPrintPipelineFilter> {
 public:
  MOCK_METHOD(HRESULT, InitializeFilter,
              (IInterFilterCommunicator * pINegotiation, IPrintPipelinePropertyBag* pIPropertyBag,
               IPrintPipelineManagerControl* pIPipelineControl),
              (override));
  MOCK_METHOD(HRESULT, ShutdownOperation, (), (override));
  MOCK_METHOD(HRESULT, StartOperation, (), (override));
};

#undef FDF_MOCK_PART_BASE_METHODS
#undef FDF_MOCK_TICKETED_PART_METHODS
#undef FDF_MOCK_FIXED_PAGE_OWN_METHODS

// ---- Actions for the out-parameters of these interfaces. ----

/// Stores a new reference to pObject (null allowed) in the out-parameter at index N and
/// returns hr. Works for typed slots (IUnknown**, IPartPrintTicket**, ...) and for void**
/// slots (RequestReader, RequestWriter), which receive the object as IUnknown*. The object
/// must live until the action runs.
template <std::size_t N, class I>
auto ReturnInterface(I* pObject, HRESULT hr = S_OK) {
  return [pObject, hr](auto&&... args) -> HRESULT {
    auto ppOut = std::get<N>(std::forward_as_tuple(args...));
    using Slot = std::remove_pointer_t<std::remove_reference_t<decltype(ppOut)>>;
    if (pObject) pObject->AddRef();
    if constexpr (std::is_same_v<Slot, void*>) {
      IUnknown* pUnknown = pObject;
      *ppOut = pUnknown;
    } else {
      *ppOut = pObject;
    }
    return hr;
  };
}

/// Fills the VARIANT out-parameter at index N with a VT_UNKNOWN holding a new reference.
template <std::size_t N>
auto ReturnVariantObject(IUnknown* pObject, HRESULT hr = S_OK) {
  return [pObject, hr](auto&&... args) -> HRESULT {
    VARIANT* pVar = std::get<N>(std::forward_as_tuple(args...));
    VariantInit(pVar);
    pVar->vt = VT_UNKNOWN;
    pVar->punkVal = pObject;
    if (pObject) pObject->AddRef();
    return hr;
  };
}

/// Fills the VARIANT out-parameter at index N with a VT_BSTR copy of text.
template <std::size_t N>
auto ReturnVariantText(const wchar_t* text, HRESULT hr = S_OK) {
  return [text, hr](auto&&... args) -> HRESULT {
    VARIANT* pVar = std::get<N>(std::forward_as_tuple(args...));
    VariantInit(pVar);
    pVar->vt = VT_BSTR;
    pVar->bstrVal = SysAllocString(text);
    return hr;
  };
}

/// Fills the VARIANT out-parameter at index N with a handle, as the pipeline hands one over
/// (VT_BYREF alone).
template <std::size_t N>
auto ReturnVariantHandle(HANDLE handle, HRESULT hr = S_OK) {
  return [handle, hr](auto&&... args) -> HRESULT {
    VARIANT* pVar = std::get<N>(std::forward_as_tuple(args...));
    VariantInit(pVar);
    pVar->vt = VT_BYREF;
    pVar->byref = handle;
    return hr;
  };
}

/// A system string holding exactly expected, by its length prefix: a plain text passed where a
/// BSTR belongs does not match.
MATCHER_P(SystemStringEq, expected, "a system string holding " + testing::PrintToString(std::wstring(expected))) {
  const std::wstring want(expected);
  return arg && SysStringLen(arg) == want.size() && std::wstring(arg, SysStringLen(arg)) == want;
}

/// Stores a new system string copy of text in the BSTR out-parameter at index N.
template <std::size_t N>
auto ReturnBstr(const wchar_t* text, HRESULT hr = S_OK) {
  return [text, hr](auto&&... args) -> HRESULT {
    BSTR* pOut = std::get<N>(std::forward_as_tuple(args...));
    *pOut = SysAllocString(text);
    return hr;
  };
}

}  // namespace pipeline_mocks
