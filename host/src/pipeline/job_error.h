#pragma once
/// JobError: why a job failed, in the terms the user sees: the step, the HRESULT, the part.
#include <stdexcept>
#include <string>

#include "com/hresult.h"

namespace pipeline {

class JobError : public std::runtime_error {
 public:
  /// step: what the host was doing ("loading the pipeline configuration"); detail: what was
  /// wrong, naming the file or object; part: the part name when one is concerned.
  JobError(std::string step, HRESULT hr, std::string detail, std::string part = {})
      : std::runtime_error(step + ": " + detail),
        m_step(std::move(step)),
        m_hr(hr),
        m_detail(std::move(detail)),
        m_part(std::move(part)) {}

  const std::string& Step() const noexcept { return m_step; }
  HRESULT Hresult() const noexcept { return m_hr; }
  const std::string& Detail() const noexcept { return m_detail; }
  const std::string& Part() const noexcept { return m_part; }

 private:
  std::string m_step;
  HRESULT m_hr;
  std::string m_detail;
  std::string m_part;
};

}  // namespace pipeline
