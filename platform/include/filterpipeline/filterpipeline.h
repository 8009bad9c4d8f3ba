#pragma once
/// The XPS print filter pipeline's interfaces: what a filter is handed and what it implements.
/// Declarations only; the host implements the pipeline side, tests implement doubles.
#include "com/objidl.h"
#include "oleaut/oleauto.h"

FDF_DEFINE_IID(IPrintPipelineFilter, 0xcdb62fc0, 0x8bed, 0x434e, 0x86, 0xfb, 0xa2, 0xca, 0xe5, 0x5f, 0x19, 0xea);
FDF_DEFINE_IID(IInterFilterCommunicator, 0x4daf1e69, 0x81fd, 0x462d, 0x94, 0x0f, 0x8c, 0xd3, 0xdd, 0xf5, 0x6f, 0xca);
FDF_DEFINE_IID(IPrintPipelinePropertyBag, 0x8b8c99dc, 0x7892, 0x4a95, 0x8a, 0x04, 0x57, 0x42, 0x2e, 0x9f, 0xbb, 0x47);
FDF_DEFINE_IID(IPrintPipelineManagerControl, 0xaa3e4910, 0x5889, 0x4681, 0x91, 0xef, 0x82, 0x3a, 0xd4, 0xed, 0x4e, 0x44);
FDF_DEFINE_IID(IPrinterPropertyBag, 0xfea77364, 0xdf95, 0x4a23, 0xa9, 0x05, 0x01, 0x9b, 0x79, 0xa8, 0xe4, 0x81);
FDF_DEFINE_IID(IXpsDocumentProvider, 0xb8cf8530, 0x5562, 0x47c4, 0xab, 0x67, 0xb1, 0xf6, 0x9e, 0xcf, 0x96, 0x1e);
FDF_DEFINE_IID(IXpsDocumentConsumer, 0x4368d8a2, 0x4181, 0x4a9f, 0xb2, 0x95, 0x3d, 0x9a, 0x38, 0xbb, 0x9b, 0xa0);
FDF_DEFINE_IID(IXpsDocument, 0xe8d907db, 0x62a9, 0x4a95, 0xab, 0xe7, 0xe0, 0x17, 0x63, 0xdd, 0x30, 0xf8);
FDF_DEFINE_IID(IFixedDocumentSequence, 0x8028d181, 0x2c32, 0x4249, 0x84, 0x93, 0x1b, 0xfb, 0x22, 0x04, 0x55, 0x74);
FDF_DEFINE_IID(IFixedDocument, 0xf222ca9f, 0x9968, 0x4db9, 0x81, 0xbd, 0xab, 0xae, 0xbf, 0x15, 0xf9, 0x3f);
FDF_DEFINE_IID(IPartBase, 0x36d51e28, 0x369e, 0x43ba, 0xa6, 0x66, 0x95, 0x40, 0xc6, 0x2c, 0x3f, 0x58);
FDF_DEFINE_IID(IFixedPage, 0x3d9f6448, 0x7e95, 0x4cb5, 0x94, 0xfb, 0x01, 0x80, 0xc2, 0x88, 0x3a, 0x57);
FDF_DEFINE_IID(IPartPrintTicket, 0x4a0f50f6, 0xf9a2, 0x41f0, 0x99, 0xe7, 0x5a, 0xe9, 0x55, 0xbe, 0x8e, 0x9e);
FDF_DEFINE_IID(IPartThumbnail, 0x027ed1c9, 0xba39, 0x4cc5, 0xaa, 0x55, 0x7e, 0xc3, 0xa0, 0xde, 0x17, 0x1a);
FDF_DEFINE_IID(IPrintReadStream, 0x4d47a67c, 0x66cc, 0x4430, 0x85, 0x0e, 0xda, 0xf4, 0x66, 0xfe, 0x5b, 0xc4);
FDF_DEFINE_IID(IPrintWriteStream, 0x65bb7f1b, 0x371e, 0x4571, 0x8a, 0xc7, 0x91, 0x2f, 0x51, 0x0c, 0x1a, 0x38);
FDF_DEFINE_IID(IPrintReadStreamFactory, 0xacb971e3, 0xdf8d, 0x4fc2, 0xbe, 0xe6, 0x06, 0x09, 0xd1, 0x5f, 0x3c, 0xf9);
FDF_DEFINE_IID(IImgErrorInfo, 0x2bb8b0c2, 0xd6a3, 0x4b5e, 0x8a, 0x13, 0xe9, 0xf0, 0x3b, 0x9d, 0xc0, 0x9d);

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

struct IPrintReadStreamFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) = 0;

 protected:
  ~IPrintReadStreamFactory() = default;
};
FDF_INTERFACE_ID(IPrintReadStreamFactory);

/// Error details for RequestShutdown; the filter always passes null.
struct IImgErrorInfo : IUnknown {
 protected:
  ~IImgErrorInfo() = default;
};
FDF_INTERFACE_ID(IImgErrorInfo);

enum EXpsCompressionOptions { Compression_NotCompressed = 0, Compression_Normal = 1, Compression_Small = 2,
                              Compression_Fast = 3 };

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
  virtual HRESULT STDMETHODCALLTYPE SetThumbnailContent(IPrintWriteStream** ppContentStream, BSTR contentType) = 0;

 protected:
  ~IPartThumbnail() = default;
};
FDF_INTERFACE_ID(IPartThumbnail);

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

 protected:
  ~IFixedPage() = default;
};
FDF_INTERFACE_ID(IFixedPage);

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
  /// A new part of the kind riidPartToCreate (IID_IPartPrintTicket) and a stream to fill it.
  virtual HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riidPartToCreate,
                                                    void** ppNewObject, IPrintWriteStream** ppWriteStream) = 0;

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
struct IPrintPipelinePropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t* pszName, const VARIANT* pVar) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) = 0;
  virtual BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t* pszName) = 0;

 protected:
  ~IPrintPipelinePropertyBag() = default;
};
FDF_INTERFACE_ID(IPrintPipelinePropertyBag);

/// The driver's property bag; a failure means absent and the caller takes its default.
struct IPrinterPropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetBool(LPCWSTR pszName, BOOL* pbValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBool(LPCWSTR pszName, BOOL bValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt32(LPCWSTR pszName, LONG* pnValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt32(LPCWSTR pszName, LONG nValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(LPCWSTR pszName, BSTR* pbstrValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(LPCWSTR pszName, BSTR bstrValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBytes(LPCWSTR pszName, DWORD* pcbValue, BYTE** ppValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBytes(LPCWSTR pszName, DWORD cbValue, BYTE* pValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReadStream(LPCWSTR pszName, IStream** ppValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWriteStream(LPCWSTR pszName, IStream** ppValue) = 0;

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
