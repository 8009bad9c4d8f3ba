#include "cli/job_process.h"

#include <malloc.h>

#include <cstdlib>

namespace cli {

void PrepareJobProcess() {
  setenv("TZ", ":/etc/localtime", 0);
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace cli
