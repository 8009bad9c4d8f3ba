#pragma once
/// GUIDs and their registry text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#include <cstring>
#include <string>

#include "com/hresult.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
#define IsEqualIID(a, b) IsEqualGUID((a), (b))
#define IsEqualCLSID(a, b) IsEqualGUID((a), (b))
constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = GUID_NULL;
inline constexpr IID IID_NULL = GUID_NULL;

/// Writes the braced text form (38 characters and a terminating zero) into buffer.
/// Returns the characters written including the zero, or 0 when cchMax is too small.
extern "C" int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);
/// Parses the braced text form; hex digits of either case. E_INVALIDARG on anything else.
extern "C" HRESULT CLSIDFromString(LPCOLESTR text, CLSID* pclsid);
extern "C" HRESULT IIDFromString(LPCOLESTR text, IID* piid);

namespace com {
/// Narrow-text conveniences over the same format, for the host and the tests.
std::string GuidToString(REFGUID guid);
bool GuidFromString(const std::string& text, GUID* guid);
}  // namespace com

/// Declares the IID constant of an interface next to its definition.
#define FDF_DEFINE_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr IID IID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#define FDF_DEFINE_CLSID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr CLSID CLSID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

/// Maps an interface type to its IID, for ComPtr::QueryInterface and IID_PPV_ARGS.
template <class T>
struct InterfaceId;
#define FDF_INTERFACE_ID(name)                            \
  template <>                                             \
  struct InterfaceId<name> {                              \
    static constexpr const IID& value = IID_##name;       \
  }
#define FDF_IID_OF(T) (InterfaceId<T>::value)
#define IID_PPV_ARGS(pp) FDF_IID_OF(std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>), reinterpret_cast<void**>(pp)
