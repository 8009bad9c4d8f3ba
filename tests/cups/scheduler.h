#pragma once
// A CUPS scheduler of the test's own: its configuration in a temporary folder, listening on
// 127.0.0.1 on a free port, with the filter installed from the build into a prefix of its own.
// It ends with the test program, whatever becomes of it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"

typedef struct _ipp_s ipp_t;

namespace cupstest {

namespace fs = std::filesystem;

/// Where a job ended, as the scheduler says.
struct JobOutcome {
  int state = 0;            // IPP job-state: 6 stopped (a filter failed), 7 canceled, 8 aborted, 9 completed
  std::string message;      // job-printer-state-message
};

class Scheduler {
 public:
  /// root: an empty directory others may enter; prefix: the installed tree (root/usr).
  Scheduler(const fs::path& root, const fs::path& prefix);
  ~Scheduler();  ///< stops the scheduler
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  /// Empty when it runs, else why not.
  const std::string& Failure() const { return m_failure; }
  std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
  const fs::path& Root() const { return m_root; }
  fs::path ErrorLog() const { return m_root / "log" / "error_log"; }
  fs::path TempDir() const { return m_root / "spool" / "tmp"; }
  fs::path ServerBin() const { return m_root / "serverbin"; }
  fs::path FilesConf() const { return m_root / "conf" / "cups-files.conf"; }

  /// A queue printing to the file root/out/NAME.xps with that PPD.
  void AddQueue(const std::string& name, const fs::path& ppd);
  fs::path DeviceFile(const std::string& queue) const { return m_root / "out" / (queue + ".xps"); }

  /// A CUPS command (lp, lpadmin, cancel, lpstat) sent to this scheduler.
  tool::Result Command(const std::string& program, std::vector<std::string> args) const;
  /// lp -d queue -o OPTION ... file: the job's id, or -1 (with the reason in *why).
  int Submit(const std::string& queue, const std::vector<std::string>& options, const fs::path& file,
             std::string* why = nullptr) const;
  /// Waits (a minute at most) until the job has ended or stopped.
  JobOutcome WaitForJob(int job) const;
  /// The job's IPP job-state now.
  int JobState(int job) const;
  /// IPP printer-state: 3 idle, 4 processing, 5 stopped.
  int PrinterState(const std::string& queue) const;

 private:
  void WriteConfiguration();
  /// Get-Job-Attributes for the job.
  ipp_t* JobRequest(int job) const;
  bool Start();
  void Stop();

  fs::path m_root;
  fs::path m_prefix;
  int m_port = 0;
  pid_t m_pid = -1;
  std::string m_failure;
};

/// The processes that run this program now.
std::vector<pid_t> ProcessesOf(const fs::path& program);

}  // namespace cupstest
