#pragma once
/// OLE Automation: BSTR system strings and VARIANTs.
/// A BSTR points at wchar_t text preceded by its length in bytes (32-bit) and followed by a
/// terminating zero. A null BSTR is the empty text everywhere.
#include "com/unknwn.h"

using BSTR = OLECHAR*;
using VARIANT_BOOL = short;
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

extern "C" BSTR SysAllocString(const OLECHAR* psz);
extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
extern "C" void SysFreeString(BSTR bstrString);
extern "C" UINT SysStringLen(BSTR pbstr);
extern "C" UINT SysStringByteLen(BSTR bstr);
/// Replaces *pbstr with a copy of psz; FALSE when out of memory.
extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);

enum VARENUM : unsigned short {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_HANDLE = 26,  // handle values (the user's security token)
  VT_BYREF = 0x4000,
};
using VARTYPE = unsigned short;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    short iVal;
    LONGLONG llVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    HANDLE byref;  // VT_HANDLE
  };
};
using VARIANTARG = VARIANT;

#define V_VT(v) ((v)->vt)
#define V_I4(v) ((v)->lVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)

extern "C" void VariantInit(VARIANT* pvarg);
/// Releases an object, frees a text; the variant becomes VT_EMPTY.
extern "C" HRESULT VariantClear(VARIANT* pvarg);
extern "C" HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);

#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_INVARIANT 0x007f
#define NORM_IGNORECASE 0x00000001
/// Compares two texts by code point; null counts as empty. Flags other than 0 and
/// NORM_IGNORECASE are refused with E_INVALIDARG.
extern "C" HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);
