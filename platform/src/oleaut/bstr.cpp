/*
 * Allocates, measures and frees length-prefixed strings. Both allocating functions go through one
 * helper that builds the block and counts it as live, and freeing undoes both steps. Lengths come
 * from the prefix, so embedded zeros count as characters. A null string has length zero and may be
 * freed.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/live_objects.h"
#include "oleaut/oleauto.h"

// Layout of a BSTR: [32-bit byte length][characters][zero character]; the BSTR points at the
// first character.
namespace {

std::atomic<long> g_liveStrings{0};

using Prefix = std::uint32_t;
static_assert(alignof(OLECHAR) <= sizeof(Prefix), "characters follow the prefix aligned");

// Largest length whose byte count, with the terminator, still fits the prefix: with four-byte
// characters, (4294967295 - 4) / 4 = 1073741822.
constexpr UINT kMaxLength = (std::numeric_limits<Prefix>::max() - sizeof(OLECHAR)) / sizeof(OLECHAR);

Prefix* PrefixOf(BSTR s) { return reinterpret_cast<Prefix*>(reinterpret_cast<char*>(s) - sizeof(Prefix)); }

BSTR Allocate(const OLECHAR* text, UINT length) {
  if (length > kMaxLength) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
  void* block = std::malloc(sizeof(Prefix) + bytes + sizeof(OLECHAR));
  if (!block) return nullptr;
  *static_cast<Prefix*>(block) = static_cast<Prefix>(bytes);
  BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + sizeof(Prefix));
  // Without source text the caller gets length zeroed characters to fill in.
  if (text)
    std::memcpy(s, text, bytes);
  else
    std::memset(s, 0, bytes);
  s[length] = 0;
  g_liveStrings.fetch_add(1, std::memory_order_relaxed);
  return s;
}

}  // namespace

namespace com {
long LiveStringCount() noexcept { return g_liveStrings.load(std::memory_order_relaxed); }
}  // namespace com

extern "C" BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  const std::size_t length = std::wcslen(psz);
  if (length > kMaxLength) return nullptr;
  return Allocate(psz, static_cast<UINT>(length));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) { return Allocate(strIn, ui); }

extern "C" void SysFreeString(BSTR bstrString) {
  if (!bstrString) return;
  g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
  std::free(PrefixOf(bstrString));
}

extern "C" UINT SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }

extern "C" UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

// The copy is made before the old string goes, so psz may point into *pbstr, and a failed
// allocation leaves *pbstr untouched. A null psz frees the old string and stores null.
extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  BSTR copy = nullptr;
  if (psz) {
    copy = SysAllocString(psz);
    if (!copy) return FALSE;
  }
  SysFreeString(*pbstr);
  *pbstr = copy;
  return TRUE;
}
