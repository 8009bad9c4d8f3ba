#pragma once
/// Windows build: GUIDs are the SDK's. What the project's own declarations use to name
/// interface identifiers maps to the toolchain's __uuidof, so that IID_PPV_ARGS and
/// ComPtr::QueryInterface find the identifier of every interface, the SDK's and the project's.
#include <windows.h>
#include <objbase.h>

/// Defines the identifier of an interface the SDK does not declare and makes it that
/// interface's __uuidof.
#define FDF_DEFINE_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                 \
  struct name;                                                                          \
  inline constexpr IID IID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};       \
  __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#define FDF_DEFINE_CLSID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr CLSID CLSID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
/// Nothing to add: FDF_DEFINE_IID made the identifier known already.
#define FDF_INTERFACE_ID(name) static_assert(sizeof(IID_##name) == sizeof(GUID))
#define FDF_IID_OF(T) __uuidof(T)
