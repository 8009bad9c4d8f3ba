/*
 * Represents results as signed 32-bit integers whose top bit means failure, so the tests are sign
 * comparisons and S_FALSE counts as success. A value is built from a severity bit, a facility from
 * bit 16 up and a code in the low 16 bits. The ERROR_ numbers are zero or positive, so SUCCEEDED
 * would accept them: they must pass through HRESULT_FROM_WIN32 before they serve as an HRESULT.
 */
#pragma once
/// HRESULT codes and the macros that test and build them.
#include "com/wintypes.h"

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define FACILITY_WIN32 7
#define FACILITY_ITF 4

// The fields are joined without masking, so code must stay below 0x10000 or it spills into the
// facility bits. Severity 1, facility 7 and code 5 give 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT_VALUE(unsigned sev, unsigned fac, unsigned code) {
  return static_cast<HRESULT>((static_cast<std::uint32_t>(sev) << 31) |
                              (static_cast<std::uint32_t>(fac) << 16) |
                              static_cast<std::uint32_t>(code));
}
#define MAKE_HRESULT(sev, fac, code) MAKE_HRESULT_VALUE((sev), (fac), (code))

/// Win32 error code to HRESULT: 0 stays 0, values already negative pass through.
constexpr HRESULT HRESULT_FROM_WIN32(unsigned long x) {
  // Meant for Win32 codes: ERROR_NOT_FOUND, 1168 or 0x490, becomes 0x80070490, but a positive
  // HRESULT such as S_FALSE would turn into the failure 0x80070001.
  return static_cast<HRESULT>(x) <= 0
             ? static_cast<HRESULT>(x)
             : static_cast<HRESULT>((x & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// The mask drops the severity bit and the copies of it that shifting a negative value brings in.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)

constexpr HRESULT HR(std::uint32_t v) { return static_cast<HRESULT>(v); }

#define S_OK HR(0x00000000u)
#define S_FALSE HR(0x00000001u)
#define E_NOTIMPL HR(0x80004001u)
#define E_NOINTERFACE HR(0x80004002u)
#define E_POINTER HR(0x80004003u)
#define E_ABORT HR(0x80004004u)
#define E_PENDING HR(0x8000000Au)
#define E_FAIL HR(0x80004005u)
#define E_UNEXPECTED HR(0x8000FFFFu)
#define E_ACCESSDENIED HR(0x80070005u)
#define E_HANDLE HR(0x80070006u)
// Equals ERROR_OUTOFMEMORY (14) wrapped; ERROR_NOT_ENOUGH_MEMORY (8) wraps to 0x80070008 and does
// not compare equal.
#define E_OUTOFMEMORY HR(0x8007000Eu)
#define E_INVALIDARG HR(0x80070057u)
#define CLASS_E_NOAGGREGATION HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE HR(0x80040111u)
#define REGDB_E_CLASSNOTREG HR(0x80040154u)
#define CO_E_NOTINITIALIZED HR(0x800401F0u)
#define RPC_E_CHANGED_MODE HR(0x80010106u)
#define STG_E_INVALIDFUNCTION HR(0x80030001u)
#define STG_E_INVALIDPOINTER HR(0x80030009u)
#define STG_E_SEEKERROR HR(0x80030019u)
#define STG_E_WRITEFAULT HR(0x8003001Du)
#define STG_E_READFAULT HR(0x8003001Eu)
#define STG_E_MEDIUMFULL HR(0x80030070u)
#define STG_E_INVALIDPARAMETER HR(0x80030057u)
#define STG_E_ACCESSDENIED HR(0x80030005u)
#define DISP_E_MEMBERNOTFOUND HR(0x80020003u)
#define DISP_E_TYPEMISMATCH HR(0x80020005u)
#define DISP_E_UNKNOWNNAME HR(0x80020006u)
#define DISP_E_BADINDEX HR(0x8002000Bu)

// Win32 error codes the system uses.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_NOT_FOUND 1168L
#define ERROR_CANCELLED 1223L
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_PRINT_CANCELLED 63L
