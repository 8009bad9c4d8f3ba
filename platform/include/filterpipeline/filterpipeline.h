#pragma once
/// The XPS print filter pipeline's interfaces as the platform publishes them: what a filter is
/// handed and what it implements. Identifiers, bases, method order and parameter types are
/// those of the platform, so that a filter built against them works in the real spooler.
/// Declarations only; the host implements the pipeline side, tests implement doubles.
#include "com/objidl.h"
#include "oleaut/oleauto.h"

FDF_DEFINE_IID(IPrintReadStream, 0x4d47a67c, 0x66cc, 0x4430, 0x85, 0x0e, 0xda, 0xf4, 0x66, 0xfe, 0x5b, 0xc4);
FDF_DEFINE_IID(IPrintWriteStream, 0x65bb7f1b, 0x371e, 0x4571, 0x8a, 0xc7, 0x91, 0x2f, 0x51, 0x0c, 0x1a, 0x38);
FDF_DEFINE_IID(IPrintWriteStreamFlush, 0x07d11ff8, 0x1753, 0x4873, 0xb7, 0x49, 0x6c, 0xda, 0xf0, 0x68, 0xe4, 0xc3);
FDF_DEFINE_IID(IInterFilterCommunicator, 0x4daf1e69, 0x81fd, 0x462d, 0x94, 0x0f, 0x8c, 0xd3, 0xdd, 0xf5, 0x6f, 0xca);
FDF_DEFINE_IID(IPrintPipelineManagerControl, 0xaa3e4910, 0x5889, 0x4681, 0x91, 0xef, 0x82, 0x3a, 0xd4, 0xed, 0x4e, 0x44);
FDF_DEFINE_IID(IPrintPipelinePropertyBag, 0x8b8c99dc, 0x7892, 0x4a95, 0x8a, 0x04, 0x57, 0x42, 0x2e, 0x9f, 0xbb, 0x47);
FDF_DEFINE_IID(IPrintPipelineProgressReport, 0xedc12c7c, 0xed40, 0x4ea5, 0x96, 0xa6, 0x5e, 0x43, 0x97, 0x49, 0x7a, 0x61);
FDF_DEFINE_IID(IPrintClassObjectFactory, 0x9af593dd, 0x9b02, 0x48a8, 0x9b, 0xad, 0x69, 0xac, 0xe4, 0x23, 0xf8, 0x8b);
FDF_DEFINE_IID(IPrintPipelineFilter, 0xcdb62fc0, 0x8bed, 0x434e, 0x86, 0xfb, 0xa2, 0xca, 0xe5, 0x5f, 0x19, 0xea);
FDF_DEFINE_IID(IXpsDocumentProvider, 0xb8cf8530, 0x5562, 0x47c4, 0xab, 0x67, 0xb1, 0xf6, 0x9e, 0xcf, 0x96, 0x1e);
FDF_DEFINE_IID(IXpsDocumentConsumer, 0x4368d8a2, 0x4181, 0x4a9f, 0xb2, 0x95, 0x3d, 0x9a, 0x38, 0xbb, 0x9b, 0xa0);
FDF_DEFINE_IID(IXpsDocument, 0xe8d907db, 0x62a9, 0x4a95, 0xab, 0xe7, 0xe0, 0x17, 0x63, 0xdd, 0x30, 0xf8);
FDF_DEFINE_IID(IFixedDocumentSequence, 0x8028d181, 0x2c32, 0x4249, 0x84, 0x93, 0x1b, 0xfb, 0x22, 0x04, 0x55, 0x74);
FDF_DEFINE_IID(IFixedDocument, 0xf222ca9f, 0x9968, 0x4db9, 0x81, 0xbd, 0xab, 0xae, 0xbf, 0x15, 0xf9, 0x3f);
FDF_DEFINE_IID(IPartBase, 0x36d51e28, 0x369e, 0x43ba, 0xa6, 0x66, 0x95, 0x40, 0xc6, 0x2c, 0x3f, 0x58);
FDF_DEFINE_IID(IFixedPage, 0x3d9f6448, 0x7e95, 0x4cb5, 0x94, 0xfb, 0x01, 0x80, 0xc2, 0x88, 0x3a, 0x57);
FDF_DEFINE_IID(IPartImage, 0x725f2e3c, 0x401a, 0x4705, 0x9d, 0xe0, 0xfe, 0x6f, 0x13, 0x53, 0xb8, 0x7f);
FDF_DEFINE_IID(IPartFont, 0xe07fe0ab, 0x1124, 0x43d0, 0xa8, 0x65, 0xe8, 0xff, 0xb6, 0xa3, 0xea, 0x82);
FDF_DEFINE_IID(IPartFont2, 0x511e025f, 0xd6cb, 0x43be, 0xbf, 0x65, 0x63, 0xfe, 0x88, 0x51, 0x5a, 0x39);
FDF_DEFINE_IID(IPartThumbnail, 0x027ed1c9, 0xba39, 0x4cc5, 0xaa, 0x55, 0x7e, 0xc3, 0xa0, 0xde, 0x17, 0x1a);
FDF_DEFINE_IID(IPartPrintTicket, 0x4a0f50f6, 0xf9a2, 0x41f0, 0x99, 0xe7, 0x5a, 0xe9, 0x55, 0xbe, 0x8e, 0x9e);
FDF_DEFINE_IID(IPartColorProfile, 0x63cca95b, 0x7d18, 0x4762, 0xb1, 0x5e, 0x98, 0x65, 0x86, 0x93, 0xd2, 0x4a);
FDF_DEFINE_IID(IPartResourceDictionary, 0x16cfce6d, 0xe744, 0x4fb3, 0xb4, 0x74, 0xf1, 0xd5, 0x4f, 0x02, 0x4a, 0x01);
FDF_DEFINE_IID(IXpsPartIterator, 0x0021d3cd, 0xaf6f, 0x42ab, 0x99, 0x99, 0x14, 0xbc, 0x82, 0xa6, 0x2d, 0x2e);
FDF_DEFINE_IID(IPrintReadStreamFactory, 0xacb971e3, 0xdf8d, 0x4fc2, 0xbe, 0xe6, 0x06, 0x09, 0xd1, 0x5f, 0x3c, 0xf9);
FDF_DEFINE_IID(IPartDiscardControl, 0xcc350c00, 0x095b, 0x42a5, 0xbf, 0x0f, 0xc8, 0x78, 0x0e, 0xda, 0xdb, 0x3c);
FDF_DEFINE_IID(IImgErrorInfo, 0x2bce4ece, 0xd30e, 0x445a, 0x94, 0x23, 0x68, 0x29, 0xbe, 0x94, 0x5a, 0xd8);
FDF_DEFINE_IID(IPrinterPropertyBag, 0xfea77364, 0xdf95, 0x4a23, 0xa9, 0x05, 0x01, 0x9b, 0x79, 0xa8, 0xe4, 0x81);

enum EXpsCompressionOptions {
  Compression_NotCompressed = 0,
  Compression_Normal = 1,
  Compression_Small = 2,
  Compression_Fast = 3,
};
enum EXpsFontOptions { Font_Normal = 0, Font_Obfusticate = 1 };
enum EXpsJobConsumption { XpsJob_DocumentSequenceAdded = 0, XpsJob_FixedDocumentAdded = 1, XpsJob_FixedPageAdded = 2 };
enum EXpsFontRestriction {
  Xps_Restricted_Font_Installable = 0,
  Xps_Restricted_Font_NoEmbedding = 0x2,
  Xps_Restricted_Font_PreviewPrint = 0x4,
  Xps_Restricted_Font_Editable = 0x8,
};

struct IXpsPartIterator;

/// Pipeline stream of bytes to read. ReadBytes may deliver fewer bytes than asked.
struct IPrintReadStream : IUnknown {
  /// dwOrigin: 0 start, 1 current, 2 end.
  virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead,
                                              BOOL* pbEndOfFile) = 0;

 protected:
  ~IPrintReadStream() = default;
};
FDF_INTERFACE_ID(IPrintReadStream);

struct IPrintWriteStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) = 0;
  /// Ends the content; nothing may be written after it.
  virtual void STDMETHODCALLTYPE Close() = 0;

 protected:
  ~IPrintWriteStream() = default;
};
FDF_INTERFACE_ID(IPrintWriteStream);

/// Offered by some write streams: hands what was written so far on to the next filter.
struct IPrintWriteStreamFlush : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FlushData() = 0;

 protected:
  ~IPrintWriteStreamFlush() = default;
};
FDF_INTERFACE_ID(IPrintWriteStreamFlush);

struct IPrintReadStreamFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) = 0;

 protected:
  ~IPrintReadStreamFactory() = default;
};
FDF_INTERFACE_ID(IPrintReadStreamFactory);

/// The contents of an error object for the pipeline, detached from it.
struct ImgErrorInfo {
  BSTR description;
  GUID guid;
  DWORD helpContext;
  BSTR helpFile;
  BSTR source;
  BSTR devDescription;
  GUID errorID;
  ULONG cUserParameters;
  BSTR* aUserParameters;
  BSTR userFallback;
  DWORD exceptionID;
};

/// Error details for RequestShutdown; the filter always passes null.
struct IImgErrorInfo : IErrorInfo {
  virtual HRESULT STDMETHODCALLTYPE GetDeveloperDescription(BSTR* pbstrDevDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserErrorId(GUID* pErrorId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserParameterCount(ULONG* pcUserParams) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserParameter(ULONG cParam, BSTR* pbstrParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserFallback(BSTR* pbstrFallback) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExceptionId(DWORD* pExceptionId) = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachErrorInfo(ImgErrorInfo* pErrorInfo) = 0;

 protected:
  ~IImgErrorInfo() = default;
};
FDF_INTERFACE_ID(IImgErrorInfo);

/// Every part of an XPS document: its name and its content.
struct IPartBase : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* pCompression) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions compression) = 0;

 protected:
  ~IPartBase() = default;
};
FDF_INTERFACE_ID(IPartBase);

struct IPartPrintTicket : IPartBase {
 protected:
  ~IPartPrintTicket() = default;
};
FDF_INTERFACE_ID(IPartPrintTicket);

struct IPartThumbnail : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetThumbnailProperties(BSTR* pContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnailContent(const wchar_t* pContentType) = 0;

 protected:
  ~IPartThumbnail() = default;
};
FDF_INTERFACE_ID(IPartThumbnail);

/// The resource parts a page refers to.
struct IPartImage : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetImageProperties(BSTR* pContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetImageContent(const wchar_t* pContentType) = 0;

 protected:
  ~IPartImage() = default;
};
FDF_INTERFACE_ID(IPartImage);

struct IPartFont : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetFontProperties(BSTR* pContentType, EXpsFontOptions* pFontOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontContent(const wchar_t* pContentType) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontOptions(EXpsFontOptions options) = 0;

 protected:
  ~IPartFont() = default;
};
FDF_INTERFACE_ID(IPartFont);

struct IPartFont2 : IPartFont {
  virtual HRESULT STDMETHODCALLTYPE GetFontRestriction(EXpsFontRestriction* pRestriction) = 0;

 protected:
  ~IPartFont2() = default;
};
FDF_INTERFACE_ID(IPartFont2);

struct IPartColorProfile : IPartBase {
 protected:
  ~IPartColorProfile() = default;
};
FDF_INTERFACE_ID(IPartColorProfile);

struct IPartResourceDictionary : IPartBase {
 protected:
  ~IPartResourceDictionary() = default;
};
FDF_INTERFACE_ID(IPartResourceDictionary);

/// Offered by parts that the pipeline may drop once a later page has been consumed.
struct IPartDiscardControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDiscardProperties(BSTR* uriSentinelPage, BSTR* uriPartToDiscard) = 0;

 protected:
  ~IPartDiscardControl() = default;
};
FDF_INTERFACE_ID(IPartDiscardControl);

/// The package as a whole; recognised by QueryInterface only.
struct IXpsDocument : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** ppThumbnail) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail* pThumbnail) = 0;

 protected:
  ~IXpsDocument() = default;
};
FDF_INTERFACE_ID(IXpsDocument);

/// GetPrintTicket answers HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when the part has no ticket.
struct IFixedDocumentSequence : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) = 0;

 protected:
  ~IFixedDocumentSequence() = default;
};
FDF_INTERFACE_ID(IFixedDocumentSequence);

struct IFixedDocument : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) = 0;

 protected:
  ~IFixedDocument() = default;
};
FDF_INTERFACE_ID(IFixedDocument);

struct IFixedPage : IPartBase {
  virtual HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) = 0;
  /// A resource of the page by its URI (relative to the page or absolute).
  virtual HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t* uri, IUnknown** ppUnk) = 0;
  /// A stream whose content replaces the page's markup once it is closed.
  virtual HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** ppWriteStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* ppPrintTicket) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t* uri) = 0;
  /// Every part the page refers to; parts are neither added nor deleted while it is in use.
  virtual HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) = 0;

 protected:
  ~IFixedPage() = default;
};
FDF_INTERFACE_ID(IFixedPage);

/// Walks parts: Reset, then Current and Next until IsDone.
struct IXpsPartIterator : IUnknown {
  virtual void STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Current(BSTR* pUri, IUnknown** ppXpsPart) = 0;
  virtual BOOL STDMETHODCALLTYPE IsDone() = 0;
  virtual void STDMETHODCALLTYPE Next() = 0;

 protected:
  ~IXpsPartIterator() = default;
};
FDF_INTERFACE_ID(IXpsPartIterator);

struct IXpsDocumentProvider : IUnknown {
  /// The next part; S_OK with a null part marks the end of the job.
  virtual HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) = 0;

 protected:
  ~IXpsDocumentProvider() = default;
};
FDF_INTERFACE_ID(IXpsDocumentProvider);

struct IXpsDocumentConsumer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* pIXpsDocument) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* pIFixedDocumentSequence) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* pIFixedDocument) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* pIFixedPage) = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseSender() = 0;
  /// A new part of the kind riid (IID_IPartPrintTicket) and a stream to fill it.
  virtual HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                                    IPrintWriteStream** ppWriteStream) = 0;

 protected:
  ~IXpsDocumentConsumer() = default;
};
FDF_INTERFACE_ID(IXpsDocumentConsumer);

struct IInterFilterCommunicator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestReader(void** ppIReader) = 0;
  virtual HRESULT STDMETHODCALLTYPE RequestWriter(void** ppIWriter) = 0;

 protected:
  ~IInterFilterCommunicator() = default;
};
FDF_INTERFACE_ID(IInterFilterCommunicator);

/// Named values handed to every filter of the pipeline; a failure means absent.
/// "UserSecurityToken" is a handle in byref, with the type VT_BYREF alone.
struct IPrintPipelinePropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) = 0;
  virtual BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) = 0;

 protected:
  ~IPrintPipelinePropertyBag() = default;
};
FDF_INTERFACE_ID(IPrintPipelinePropertyBag);

/// The driver's property bag; a failure means absent and the caller takes its default. Names
/// are system strings (BSTR): a bag may read their length prefix.
struct IPrinterPropertyBag : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetBool(BSTR bstrName, BOOL* pbValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBool(BSTR bstrName, BOOL bValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt32(BSTR bstrName, LONG* pnValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt32(BSTR bstrName, LONG nValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(BSTR bstrName, BSTR* pbstrValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(BSTR bstrName, BSTR bstrValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBytes(BSTR bstrName, DWORD* pcbValue, BYTE** ppValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBytes(BSTR bstrName, DWORD cbValue, BYTE* pValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReadStream(BSTR bstrName, IStream** ppValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWriteStream(BSTR bstrName, IStream** ppValue) = 0;

 protected:
  ~IPrinterPropertyBag() = default;
};
FDF_INTERFACE_ID(IPrinterPropertyBag);

struct IPrintPipelineManagerControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo* pReason) = 0;
  virtual HRESULT STDMETHODCALLTYPE FilterFinished() = 0;

 protected:
  ~IPrintPipelineManagerControl() = default;
};
FDF_INTERFACE_ID(IPrintPipelineManagerControl);

/// "ProgressReport": a filter reports each sequence, document and page it has consumed.
struct IPrintPipelineProgressReport : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ReportProgress(EXpsJobConsumption update) = 0;

 protected:
  ~IPrintPipelineProgressReport() = default;
};
FDF_INTERFACE_ID(IPrintPipelineProgressReport);

/// "PrintClassFactory": print objects (for instance a printer's queue) by printer name.
struct IPrintClassObjectFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPrintClassObject(const wchar_t* pszPrinterName, REFIID riid,
                                                        void** ppNewObject) = 0;

 protected:
  ~IPrintClassObjectFactory() = default;
};
FDF_INTERFACE_ID(IPrintClassObjectFactory);

/// Implemented by every filter. ShutdownOperation may arrive on another thread while
/// StartOperation runs.
struct IPrintPipelineFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                                     IPrintPipelinePropertyBag* pIPropertyBag,
                                                     IPrintPipelineManagerControl* pIPipelineControl) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShutdownOperation() = 0;
  virtual HRESULT STDMETHODCALLTYPE StartOperation() = 0;

 protected:
  ~IPrintPipelineFilter() = default;
};
FDF_INTERFACE_ID(IPrintPipelineFilter);
