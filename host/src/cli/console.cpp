#include "cli/console.h"

namespace cli {
namespace {

constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

void Console::Line(const std::string& given) {
  const std::string text = m_shape ? m_shape(given) : given;
  std::lock_guard lock(m_lock);
  std::string out = m_progress.empty() ? text + "\n" : kEraseLine + text + "\n\r" + m_progress + "\033[K";
  std::fwrite(out.data(), 1, out.size(), m_out);
  std::fflush(m_out);
}

void Console::Progress(const std::string& text) {
  std::lock_guard lock(m_lock);
  m_progress = text;
  std::string out = "\r" + text + "\033[K";
  std::fwrite(out.data(), 1, out.size(), m_out);
  std::fflush(m_out);
}

void Console::ClearProgress() {
  std::lock_guard lock(m_lock);
  if (m_progress.empty()) return;
  m_progress.clear();
  std::fputs(kEraseLine, m_out);
  std::fflush(m_out);
}

}  // namespace cli
