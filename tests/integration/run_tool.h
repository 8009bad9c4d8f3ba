#pragma once
// Runs a program as a child process and collects what it says.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tool {

struct Result {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, if one did
  bool timedOut = false;
  std::string out;
  std::string err;
  long maxResidentKb = 0;  // the child's peak memory
};

/// Runs argv[0] with argv; kills it after timeout. whileRunning is called once, right after the
/// start, with the child's process id (to signal it).
Result Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::minutes(2),
           const std::function<void(pid_t)>& whileRunning = {});

}  // namespace tool
