#include "pipeline/filter_thread.h"

namespace pipeline {
namespace {

thread_local const FilterOnThread* t_current = nullptr;

}  // namespace

FilterThreadScope::FilterThreadScope(const FilterOnThread& filter) noexcept : m_previous(t_current) { t_current = &filter; }

FilterThreadScope::~FilterThreadScope() { t_current = m_previous; }

const FilterOnThread* CurrentFilter() { return t_current; }

}  // namespace pipeline
