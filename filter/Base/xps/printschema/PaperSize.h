#pragma once
/// One paper size as a value: the prefix kind its option name carries in a ticket, the bare
/// option name, and width and height in microns.
#include <string>
#include <utility>

#include "com/wintypes.h"
#include "xps/printschema/NamespacePrefixKind.h"

class PaperSize {
 public:
  PaperSize() = default;
  PaperSize(NamespacePrefixKind prefixKind, std::wstring name, LONG width, LONG height)
      : m_prefixKind(prefixKind), m_name(std::move(name)), m_width(width), m_height(height) {}

  NamespacePrefixKind GetPrefixKind() const noexcept { return m_prefixKind; }
  /// The bare option name, e.g. ISOA4 (no namespace prefix).
  const std::wstring& GetName() const noexcept { return m_name; }
  LONG GetWidth() const noexcept { return m_width; }
  LONG GetHeight() const noexcept { return m_height; }

 private:
  NamespacePrefixKind m_prefixKind = KeywordsPrefix;
  std::wstring m_name;
  LONG m_width = 0;
  LONG m_height = 0;
};
