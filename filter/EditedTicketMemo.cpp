#include "EditedTicketMemo.h"

const std::string* EditedTicketMemo::Find(std::string_view source, std::wstring_view orientation,
                                          std::wstring_view driverPrefix) const noexcept {
  if (!m_kept || source != m_source || orientation != m_orientation || driverPrefix != m_driverPrefix) return nullptr;
  return &m_edited;
}

void EditedTicketMemo::Keep(std::string_view source, std::wstring_view orientation, std::wstring_view driverPrefix,
                            std::string edited) {
  m_kept = false;
  if (edited.empty()) return;
  m_source.assign(source);
  m_orientation.assign(orientation);
  m_driverPrefix.assign(driverPrefix);
  m_edited = std::move(edited);
  m_kept = true;
}
