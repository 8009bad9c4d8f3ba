#include "cli/input_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

constexpr const char* kStep = "reading the input package";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

InputSource::InputSource(const std::string& input, std::uint64_t spoolLimit, const std::atomic<int>* cancel)
    : m_name(input == "-" ? "standard input" : input), m_path(input) {
  struct stat st;
  if (input == "-") {
    // Standard input that is a file from its start is read in place.
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) {
      m_path = "/proc/self/fd/0";
      return;
    }
    m_spool = std::make_unique<pipeline::SpooledInput>(STDIN_FILENO, m_name, spoolLimit, cancel);
  } else {
    if (stat(input.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
      // Said here in the system's words: the archive reader would call any failure a read fault.
      const int fd = open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) {
        const int error = errno;
        throw pipeline::JobError(kStep, pipeline::HresultOfErrno(error, STG_E_READFAULT),
                                 "cannot open INPUT " + input + ": " + std::strerror(error));
      }
      close(fd);
      return;
    }
    if (S_ISDIR(st.st_mode))
      throw pipeline::JobError(kStep, HRESULT_FROM_WIN32(ERROR_DIRECTORY_NOT_SUPPORTED),
                               "INPUT " + input + " is a directory, not an XPS package");
    pipeline::Descriptor fd = pipeline::OpenToRead(input, "INPUT", kStep, cancel);
    m_spool = std::make_unique<pipeline::SpooledInput>(fd.Get(), "INPUT " + input, spoolLimit, cancel);
  }
  m_path = m_spool->Path();
}

pipeline::JobError InputSource::InUsersTerms(const pipeline::JobError& error) const {
  if (m_path.string() == m_name) return error;
  std::string detail = error.Detail(), part = error.Part();
  ReplaceAll(detail, m_path.string(), m_name);
  ReplaceAll(part, m_path.string(), m_name);
  return pipeline::JobError(error.Step(), error.Hresult(), detail, part);
}

}  // namespace cli
