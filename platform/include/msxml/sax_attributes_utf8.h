#pragma once
/// ISAXAttributesUtf8: the names and values of the attributes of the element being started, as
/// UTF-8, offered through QueryInterface by the SAX reader's attributes object where the reader
/// has them in that form (the stand-in over libxml2 does; MSXML does not). A handler that writes
/// UTF-8 spares two conversions per attribute; one that does not find it uses ISAXAttributes.
/// Texts are valid until the handler's call returns; lengths are in bytes.
#include "com/objidl.h"

FDF_DEFINE_IID(ISAXAttributesUtf8, 0x401d32c8, 0xedad, 0x41d9, 0x82, 0x6e, 0x3e, 0x85, 0x8e, 0x5c, 0x93, 0x51);

struct ISAXAttributesUtf8 : IUnknown {
  /// The qualified name, the local name and the value (references decoded, as getValue gives
  /// it) of the attribute at nIndex; E_INVALIDARG for an index out of range.
  virtual HRESULT STDMETHODCALLTYPE getUtf8Attribute(int nIndex, const char** ppQName, int* pcbQName,
                                                     const char** ppLocalName, int* pcbLocalName,
                                                     const char** ppValue, int* pcbValue) = 0;

 protected:
  ~ISAXAttributesUtf8() = default;
};
FDF_INTERFACE_ID(ISAXAttributesUtf8);
