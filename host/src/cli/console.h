#pragma once
/// Standard error as both the progress line, redrawn in place on a terminal, and whole lines
/// (explanations, trace events, the summary) that filter threads and the job write at any
/// time: a line never runs into the progress line, which is drawn again below it.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace cli {

class Console {
 public:
  /// How a whole line is written: as it is, or shaped for another reader (a print server
  /// takes "DEBUG: ..." lines).
  using LineShape = std::function<std::string(const std::string&)>;

  explicit Console(std::FILE* out, LineShape shape = {}) : m_out(out), m_shape(std::move(shape)) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// One whole line (without its line break); from any thread.
  void Line(const std::string& text);
  /// Shows text as the progress line, in place of the last one.
  void Progress(const std::string& text);
  /// Takes the progress line away, if one is shown.
  void ClearProgress();

 private:
  std::mutex m_lock;
  std::FILE* m_out;
  LineShape m_shape;
  std::string m_progress;  // shown now, or empty
};

}  // namespace cli
