#include "cli/job_process.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace cli {

ClosedStandardDescriptors PrepareJobProcess() {
  ClosedStandardDescriptors standard;
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    standard.closed[static_cast<size_t>(fd)] = true;
    // open gives the lowest free number: fd itself, the lower ones being open by now.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
  setenv("TZ", ":/etc/localtime", 0);
  mallopt(M_ARENA_MAX, 1);
  return standard;
}

}  // namespace cli
