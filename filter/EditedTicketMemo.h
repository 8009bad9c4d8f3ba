#pragma once
/// The last ticket edit of a filter, remembered by what decides its bytes: the bytes of the
/// ticket before the edit, the orientation written into it and the module's driver prefix.
/// Pages of a job often carry the same ticket; their edited tickets are then the same bytes.
/// Used on the job's thread only.
#include <string>
#include <string_view>

class EditedTicketMemo {
 public:
  /// The edited bytes remembered for the three, or null.
  const std::string* Find(std::string_view source, std::wstring_view orientation,
                          std::wstring_view driverPrefix) const noexcept;
  /// Remembers an edit in place of the one before; an empty edit is not remembered.
  void Keep(std::string_view source, std::wstring_view orientation, std::wstring_view driverPrefix,
            std::string edited);

 private:
  bool m_kept = false;
  std::string m_source;
  std::wstring m_orientation;
  std::wstring m_driverPrefix;
  std::string m_edited;
};
