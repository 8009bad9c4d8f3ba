/*
 * Runs a cupsd of its own as a child process and drives it for the tests, with the CUPS
 * command-line tools for queues and jobs and with direct IPP requests for their states.
 * Construction lays out the folder tree once, then tries up to three starts, each with a new port
 * and a rewritten cupsd.conf; later commands and requests go to the port of the last try. A failed
 * start or a queue that could not be added is kept in m_failure rather than thrown, so callers
 * look there before going on. m_pid is positive only while a child is left to stop and reap.
 */
#include "scheduler.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace cupstest {
namespace {

using namespace std::chrono_literals;

/// A port no one listens on just now (another may take it before the scheduler does: Start
/// tries again with another).
int FreePort() {
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one.
  // The socket is closed before returning so that cupsd can bind the same port. If either call
  // fails the result is 0.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

/// An IPP request to the scheduler; the response, or null.
ipp_t* Ask(int port, ipp_t* request, const std::string& resource) {
  http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) {
    // cupsDoRequest frees the request it is given, so without a connection it has to be freed
    // here. Either way the caller gives up the request and has only the response to delete.
    ippDelete(request);
    return nullptr;
  }
  ipp_t* response = cupsDoRequest(http, request, resource.c_str());
  httpClose(http);
  return response;
}

/// The last lines of a log, for a message.
std::string Tail(const fs::path& log) {
  std::ifstream in(log);
  std::string text(std::istreambuf_iterator<char>(in), {});
  // A long log is cut at the first line break within its last 2000 bytes, so no line is shown in
  // part: for 5000 bytes the search begins at 3000. Without a break there, the whole text is
  // returned.
  size_t start = text.size() > 2000 ? text.find('\n', text.size() - 2000) : 0;
  return text.substr(start == std::string::npos ? 0 : start);
}

}  // namespace

Scheduler::Scheduler(const fs::path& root, const fs::path& prefix) : m_root(root), m_prefix(prefix) {
  WriteConfiguration();
  // The loop body is empty because Start does the work in the condition. After three failures
  // m_failure holds the reason of the last.
  for (int attempt = 0; attempt < 3 && !Start(); ++attempt) {
  }
}

Scheduler::~Scheduler() { Stop(); }

// Needs an empty root: the symlink calls without an error code throw when the name already exists.
void Scheduler::WriteConfiguration() {
  for (const char* dir : {"conf", "conf/ppd", "sbin", "serverbin", "serverbin/filter", "spool", "spool/tmp", "cache", "state",
                          "log", "out"})
    fs::create_directories(m_root / dir);
  // The scheduler runs from a copy: a confinement profile for the system's /usr/sbin/cupsd
  // (Debian's AppArmor profile lets it run filters only from /usr/lib/cups) is not for this one.
  fs::copy_file("/usr/sbin/cupsd", m_root / "sbin" / "cupsd", fs::copy_options::overwrite_existing);
  // The system's programs, and the filter installed where CUPS looks for filters.
  for (const char* dir : {"backend", "cgi-bin", "daemon", "driver", "monitor", "notifier"})
    fs::create_directory_symlink(fs::path("/usr/lib/cups") / dir, m_root / "serverbin" / dir);
  // With an error code, a missing filter folder gives an empty loop instead of an exception. The
  // filters are linked one by one, not as a folder, so that a single entry can be replaced below.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter", ec))
    fs::create_symlink(entry.path(), m_root / "serverbin" / "filter" / entry.path().filename());
  fs::path filter = m_prefix / "lib/cups/filter/xpsfeeddirection";
  // The loop may have linked a filter of this name from the system. That link must go first, or
  // create_symlink would throw and the tests would not run the one from the prefix.
  fs::remove(m_root / "serverbin" / "filter" / "xpsfeeddirection", ec);
  fs::create_symlink(filter, m_root / "serverbin" / "filter" / "xpsfeeddirection");
  // The scheduler reads MIME files from its ServerRoot (and the system's from DataDir/mime).
  for (const char* file : {"xpsfeeddirection.types", "xpsfeeddirection.convs"})
    fs::copy_file(m_prefix / "share/cups/mime" / file, m_root / "conf" / file, fs::copy_options::overwrite_existing);

  const std::string r = m_root.string();
  // Nothing here depends on the port, so it is written once for all the starts. FileDevice Yes is
  // what lets AddQueue use file: addresses as devices.
  std::ofstream(m_root / "conf" / "cups-files.conf")
      << "User lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n"
      << "ServerRoot " << r << "/conf\nServerBin " << r << "/serverbin\nRequestRoot " << r << "/spool\n"
      << "TempDir " << r << "/spool/tmp\nCacheDir " << r << "/cache\nStateDir " << r << "/state\n"
      << "ErrorLog " << r << "/log/error_log\nAccessLog " << r << "/log/access_log\nPageLog " << r << "/log/page_log\n";
}

bool Scheduler::Start() {
  m_port = FreePort();
  std::ofstream(m_root / "conf" / "cupsd.conf")
      << "LogLevel debug\nMaxLogSize 0\nListen 127.0.0.1:" << m_port << "\n"
      << "Browsing No\nBrowseLocalProtocols none\nDefaultAuthType None\nWebInterface No\nErrorPolicy abort-job\n"
      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  // The paths are made into strings before the fork, so the child only makes system calls until it
  // becomes cupsd.
  std::string cupsdConf = (m_root / "conf" / "cupsd.conf").string();
  std::string filesConf = FilesConf().string();
  std::string output = (m_root / "log" / "cupsd.out").string();
  std::string cupsd = (m_root / "sbin" / "cupsd").string();
  m_pid = fork();
  if (m_pid == 0) {
    // The scheduler goes with the test program, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    // With -f cupsd stays in the foreground and keeps the forked process id, which waitpid and
    // kill below rely on.
    execl(cupsd.c_str(), "cupsd", "-f", "-c", cupsdConf.c_str(), "-s", filesConf.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the test program's exit handlers and buffered
    // output in the child; the parent then reports status 32512, which is 127 times 256.
    _exit(127);
  }
  if (m_pid < 0) {
    m_failure = "cannot start cupsd";
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // The child is reaped, so its id may be given to another process; forgetting it keeps Stop
      // from signalling a stranger.
      m_pid = -1;
      m_failure = "cupsd ended at its start (status " + std::to_string(status) + "): " + Tail(output) + Tail(ErrorLog());
      return false;
    }
    auto running = Command("lpstat", {"-r"});
    // The text is checked as well as the exit code: "scheduler is not running" does not contain
    // the wanted words.
    if (running.exitCode == 0 && running.out.find("scheduler is running") != std::string::npos) {
      m_failure.clear();
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  m_failure = "cupsd did not answer on " + Server() + " within 20 s";
  // The silent child must end before the next try, which would overwrite m_pid. Stop leaves
  // m_failure as it is.
  Stop();
  return false;
}

void Scheduler::Stop() {
  // This guard matters beyond saving work: kill with -1 would signal every process the user may
  // signal, and with 0 the whole process group.
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 15s;
  int status = 0;
  while (waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(m_pid, SIGKILL);
      // This wait may block, since SIGKILL cannot be ignored; it reaps the child so that no zombie
      // is left.
      waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  m_pid = -1;
}

tool::Result Scheduler::Command(const std::string& program, std::vector<std::string> args) const {
  // The server option goes before the caller's arguments, so the command reaches this scheduler
  // and not the system's.
  args.insert(args.begin(), {"/usr/bin/" + program, "-h", Server()});
  if (program == "lpadmin") args[0] = "/usr/sbin/lpadmin";
  return tool::Run(args, std::chrono::seconds(60));
}

void Scheduler::AddQueue(const std::string& name, const fs::path& ppd) {
  // Placed after -p, the -E option enables the queue and lets it accept jobs; before it, the same
  // letter would ask for encryption.
  auto result = Command("lpadmin", {"-p", name, "-E", "-v", "file://" + DeviceFile(name).string(), "-P", ppd.string(),
                                    "-o", "printer-error-policy=abort-job"});
  if (result.exitCode != 0) m_failure = "lpadmin could not add " + name + ": " + result.err;
}

int Scheduler::Submit(const std::string& queue, const std::vector<std::string>& options, const fs::path& file,
                      std::string* why) const {
  std::vector<std::string> args{"-d", queue};
  for (const auto& option : options) {
    args.push_back("-o");
    args.push_back(option);
  }
  args.push_back(file.string());
  auto result = Command("lp", args);
  int job = -1;
  std::string prefix = "request id is " + queue + "-";
  size_t at = result.out.find(prefix);
  // From "request id is q-12 (1 file(s))" atoi reads 12 and stops at the space. It gives 0 when no
  // digits follow, which counts as failure because job ids start at 1.
  if (result.exitCode == 0 && at != std::string::npos) job = std::atoi(result.out.c_str() + at + prefix.size());
  if (job <= 0 && why) *why = "lp: " + result.out + result.err;
  return job > 0 ? job : -1;
}

// The caller owns the request until it passes it to Ask.
ipp_t* Scheduler::JobRequest(int job) const {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  std::string uri = "ipp://" + Server() + "/jobs/" + std::to_string(job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  return request;
}

int Scheduler::JobState(int job) const {
  ipp_t* response = Ask(m_port, JobRequest(job), "/jobs");
  // Stays 0 when there is no answer or no such attribute. That is below every IPP job state, so
  // WaitForJob just asks again.
  int state = 0;
  if (ipp_attribute_t* attr = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr)
    state = ippGetInteger(attr, 0);
  ippDelete(response);
  return state;
}

JobOutcome Scheduler::WaitForJob(int job) const {
  JobOutcome outcome;
  // When the time runs out, the outcome carries the last state seen, for example 5 for a job still
  // processing.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    outcome.state = JobState(job);
    // A job whose filter failed is stopped, not aborted: CUPS keeps it for the operator.
    if (outcome.state >= IPP_JSTATE_STOPPED) break;
    std::this_thread::sleep_for(20ms);
  }
  ipp_t* response = Ask(m_port, JobRequest(job), "/jobs");
  // ippGetString points into the response, so the text is copied into the outcome before
  // ippDelete.
  if (ipp_attribute_t* attr = response ? ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT) : nullptr)
    outcome.message = ippGetString(attr, 0, nullptr);
  ippDelete(response);
  return outcome;
}

int Scheduler::PrinterState(const std::string& queue) const {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  std::string uri = "ipp://" + Server() + "/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_t* response = Ask(m_port, request, "/");
  // As in JobState, 0 means that no state was received.
  int state = 0;
  if (ipp_attribute_t* attr = response ? ippFindAttribute(response, "printer-state", IPP_TAG_ENUM) : nullptr)
    state = ippGetInteger(attr, 0);
  ippDelete(response);
  return state;
}

std::vector<pid_t> ProcessesOf(const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code ec;
  // The exe links in /proc name the resolved file, so a program given through a symlink has to be
  // resolved before comparing.
  fs::path wanted = fs::weakly_canonical(program, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Process folders have purely numeric names; this passes over entries such as "self" and
    // "meminfo", which stoi could not convert.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    // The link cannot be read for a process that has just ended or that this user may not inspect;
    // such entries are left out, not treated as errors.
    if (!linkError && exe == wanted) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

}  // namespace cupstest
