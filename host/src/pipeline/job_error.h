#pragma once
/// JobError: why a job failed, in the terms the user sees: the step, the HRESULT, the part.
#include <cerrno>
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

/// The HRESULT that says what a failed system call's errno says (access denied, no such path,
/// disk full, file too large, the reader gone); otherwise for any other errno or none.
inline HRESULT HresultOfErrno(int error, HRESULT otherwise) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOSPC:
    case EDQUOT:
      return STG_E_MEDIUMFULL;
    case EFBIG:
      return HRESULT_FROM_WIN32(223);  // ERROR_FILE_TOO_LARGE
    case EPIPE:
      return HRESULT_FROM_WIN32(109);  // ERROR_BROKEN_PIPE
    default:
      return otherwise;
  }
}

}  // namespace pipeline
