#pragma once
/// Holds the driver property bag ("DriverPropertyBag" of the pipeline property bag) for the
/// filter's life and reads the driver's configuration values from it.
#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"
#include "oleaut/oleauto.h"

class DriverPropertyBagParams {
 public:
  /// Never fails: a pipeline bag that is null, or that does not deliver a driver property bag,
  /// leaves the holder empty.
  explicit DriverPropertyBagParams(IPrintPipelinePropertyBag* pPipelinePropertyBag);
  DriverPropertyBagParams(const DriverPropertyBagParams&) = delete;
  DriverPropertyBagParams& operator=(const DriverPropertyBagParams&) = delete;
  ~DriverPropertyBagParams();

  /// The driver property bag's GetString for the key; E_FAIL when the holder has no bag.
  HRESULT GetString(LPCWSTR key, BSTR* pValue) const;
  /// "VP_Platform", or a new empty text when it cannot be read. Never null; the caller frees it.
  BSTR GetPlatform() const;

  bool HasDriverPropertyBag() const noexcept { return static_cast<bool>(m_pDriverPropertyBag); }

 private:
  VARIANT m_driverPropertyBagVariant;
  ComPtr<IPrinterPropertyBag> m_pDriverPropertyBag;
};
