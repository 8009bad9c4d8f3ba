// Registers DOMDocument60 and SAXXMLReader60 with the COM class registry when libwinplatform
// is loaded, so that CoCreateInstance makes them; revoked when it is unloaded.
#include "msxml_private.h"

namespace msxml {
namespace {

using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);

/// A class factory that lives as long as the library: reference counting does nothing.
class ClassFactory final : public IClassFactory {
 public:
  explicit constexpr ClassFactory(CreateFunction create) : m_create(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return m_create(riid, ppvObject);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  CreateFunction m_create;
};

class Registrar {
 public:
  Registrar() {
    xmlInitParser();
    CoRegisterClassObject(CLSID_DOMDocument60, &m_documents, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_documentCookie);
    CoRegisterClassObject(CLSID_SAXXMLReader60, &m_readers, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_readerCookie);
  }
  Registrar(const Registrar&) = delete;
  Registrar& operator=(const Registrar&) = delete;
  ~Registrar() {
    if (m_documentCookie) CoRevokeClassObject(m_documentCookie);
    if (m_readerCookie) CoRevokeClassObject(m_readerCookie);
  }

 private:
  ClassFactory m_documents{CreateDOMDocument};
  ClassFactory m_readers{CreateSAXXMLReader};
  DWORD m_documentCookie = 0;
  DWORD m_readerCookie = 0;
};

const Registrar g_registrar;

}  // namespace
}  // namespace msxml
