#pragma once
/// An ordered, read-only map from a numeric code to a paper size entry. Every search visits the
/// entries in ascending code order and falls back to the entry OptionUnknown (code -1).
#include <map>
#include <memory>
#include <string>

#include "oleaut/oleauto.h"
#include "oleaut/scoped_bstr.h"
#include "xps/printschema/PaperSize.h"

class PaperSizeVocabulary {
 public:
  /// The code of OptionUnknown, the result of every search that matches nothing.
  static constexpr LONG OptionUnknownCode = -1;
  /// Largest difference, in microns, at which a size still matches an entry's dimension.
  static constexpr LONG SizeTolerance = 500;

  /// qualifiedPrefix: the text every qualified name of this vocabulary begins with, such as
  /// "MediaSizeSchema::".
  explicit PaperSizeVocabulary(const wchar_t* qualifiedPrefix);
  PaperSizeVocabulary(const PaperSizeVocabulary&) = delete;
  PaperSizeVocabulary& operator=(const PaperSizeVocabulary&) = delete;

  /// Stores (kind, bare name, width, height) under code, replacing an entry of that code.
  /// Raises std::logic_error when qualifiedName lacks the vocabulary's prefix.
  void AddEntry(NamespacePrefixKind prefixKind, const wchar_t* qualifiedName, LONG code, LONG width, LONG height);

  /// The code of the first entry whose name equals name exactly; -1 when none does.
  /// name must be a system string (or null, which counts as the empty text).
  LONG FindCodeByName(BSTR name) const;
  /// The first entry whose name equals name exactly; OptionUnknown when none does.
  const PaperSize& FindByName(BSTR name) const;
  /// The first entry whose width and height each lie within 500 microns of the given ones.
  const PaperSize& FindBySize(LONG width, LONG height) const;

  /// Number of entries, and the entry of a code (null when the code holds none).
  std::size_t GetCount() const noexcept { return m_entries.size(); }
  const PaperSize* FindByCode(LONG code) const;

 private:
  struct Entry {
    std::shared_ptr<const PaperSize> m_pSize;
    ScopedBstr m_name;  // the bare name again, as a system string for the comparisons
  };
  const Entry* FindEntryByName(BSTR name) const;
  const PaperSize& GetOptionUnknown() const;

  std::wstring m_qualifiedPrefix;
  std::map<LONG, Entry> m_entries;
};
