/*
 * Fills and searches a map of paper sizes keyed by code. AddEntry keeps the bare name twice, in
 * the PaperSize and as a system string, so that a search by name need not allocate. Searches hand
 * out references into the map, which hold while the vocabulary lives and the entry is not
 * replaced. There is no lock here, so the AddEntry calls must be over before other threads search.
 */
#include "xps/printschema/PaperSizeVocabulary.h"

#include <cwchar>
#include <new>
#include <stdexcept>

PaperSizeVocabulary::PaperSizeVocabulary(const wchar_t* qualifiedPrefix)
    : m_qualifiedPrefix(qualifiedPrefix ? qualifiedPrefix : L"") {}

void PaperSizeVocabulary::AddEntry(NamespacePrefixKind prefixKind, const wchar_t* qualifiedName, LONG code,
                                   LONG width, LONG height) {
  if (!qualifiedName || !std::wcsstr(qualifiedName, m_qualifiedPrefix.c_str())) {
    throw std::logic_error("Encounterd unexpect state.");
  }
  // The bare name is what follows the vocabulary's prefix; the tables put the prefix first.
  std::wstring bareName(qualifiedName);
  // With the prefix "MediaSizeSchema::", the name "MediaSizeSchema::ISOA4" loses its first 17
  // characters and leaves "ISOA4".
  bareName.erase(0, m_qualifiedPrefix.size());

  Entry entry;
  entry.m_pSize = std::make_shared<const PaperSize>(prefixKind, bareName, width, height);
  if (!entry.m_name.Allocate(bareName.c_str())) throw std::bad_alloc();
  m_entries.insert_or_assign(code, std::move(entry));
}

const PaperSizeVocabulary::Entry* PaperSizeVocabulary::FindEntryByName(BSTR name) const {
  for (const auto& [code, entry] : m_entries) {
    if (VarBstrCmp(entry.m_name.Get(), name, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) return &entry;
  }
  return nullptr;
}

LONG PaperSizeVocabulary::FindCodeByName(BSTR name) const {
  for (const auto& [code, entry] : m_entries) {
    if (VarBstrCmp(entry.m_name.Get(), name, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) return code;
  }
  return OptionUnknownCode;
}

const PaperSize& PaperSizeVocabulary::FindByName(BSTR name) const {
  const Entry* pEntry = FindEntryByName(name);
  return pEntry ? *pEntry->m_pSize : GetOptionUnknown();
}

namespace {
// Differences as 32-bit signed values, computed without overflow.
bool WithinTolerance(LONG a, LONG b) {
  const long long difference = static_cast<long long>(a) - static_cast<long long>(b);
  return difference >= -PaperSizeVocabulary::SizeTolerance && difference <= PaperSizeVocabulary::SizeTolerance;
}
}  // namespace

const PaperSize& PaperSizeVocabulary::FindBySize(LONG width, LONG height) const {
  for (const auto& [code, entry] : m_entries) {
    const PaperSize& size = *entry.m_pSize;
    // For an entry of 210000 by 297000, a width of 210500 still matches and 210501 does not. Width
    // and height are not tried swapped, and where two entries both match, the lower code wins even
    // if the other is nearer.
    if (WithinTolerance(size.GetWidth(), width) && WithinTolerance(size.GetHeight(), height)) return size;
  }
  return GetOptionUnknown();
}

const PaperSize* PaperSizeVocabulary::FindByCode(LONG code) const {
  auto it = m_entries.find(code);
  return it == m_entries.end() ? nullptr : it->second.m_pSize.get();
}

const PaperSize& PaperSizeVocabulary::GetOptionUnknown() const {
  if (const PaperSize* pUnknown = FindByCode(OptionUnknownCode)) return *pUnknown;
  // Only a vocabulary built without its OptionUnknown entry gets here.
  static const PaperSize s_optionUnknown(KeywordsPrefix, L"OptionUnknown", -1, -1);
  return s_optionUnknown;
}
