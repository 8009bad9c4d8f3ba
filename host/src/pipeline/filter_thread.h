#pragma once
/// Which filter of the pipeline runs on the calling thread, and what it is handling: for what
/// a filter's trace events are about (each filter runs its job on a thread of its own, and
/// writes its events on it).
#include <cstddef>
#include <memory>
#include <string>

#include "pipeline/part_channel.h"

namespace pipeline {

struct FilterOnThread {
  size_t index = 0;  ///< from 0, in pipeline order
  size_t count = 1;  ///< filters in the pipeline
  std::string label;
  std::shared_ptr<const LastPart> last;  ///< what it was last handed
};

/// The calling thread runs this filter while the scope lives; filter must outlive it.
class FilterThreadScope {
 public:
  explicit FilterThreadScope(const FilterOnThread& filter) noexcept;
  ~FilterThreadScope();
  FilterThreadScope(const FilterThreadScope&) = delete;
  FilterThreadScope& operator=(const FilterThreadScope&) = delete;

 private:
  const FilterOnThread* m_previous;
};

/// The filter the calling thread runs, or nullptr on any other thread.
const FilterOnThread* CurrentFilter();

}  // namespace pipeline
