// WineBridgeFilter.so: a filter module for xpsfilterpipe that runs each job through a Windows
// filter DLL under Wine. StartOperation takes every part from its provider into a spool
// directory, runs fdf-wine-runner.exe there (which plays the job to the DLL on Wine's own
// platform), and then does again on the host's parts and consumer whatever the DLL did, in
// the same order. The package is read and written by the host as for any other filter.
//
// Set by scripts/windows-job.sh: FDF_WINE_LOADER (wine64), FDF_WINE_RUNNER (the runner),
// FDF_WINE_FILTER (the DLL), FDF_WINE_FILTER_CLSID, and FDF_WINE_DRIVER_KEYS (the driver
// property keys to hand over, one a line). The Wine prefix comes from the environment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../common/SpoolFormat.h"
#include "JobSpool.h"
#include "WineBridgeClsid.h"
#include "com/com_object.h"
#include "com/com_ptr.h"

extern char** environ;

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
STDAPI DllCanUnloadNow();

namespace {

constexpr HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
constexpr auto kCancelGrace = std::chrono::seconds(10);

// Filters and factories alive.
std::atomic<LONG> g_moduleObjects{0};

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set: run the job with scripts/windows-job.sh");
  return value;
}

std::vector<std::wstring> DriverKeys() {
  std::vector<std::wstring> keys;
  const char* text = std::getenv("FDF_WINE_DRIVER_KEYS");
  std::istringstream lines(text ? text : "");
  for (std::string key; std::getline(lines, key);)
    if (!key.empty()) keys.push_back(spool::Wide(key));
  return keys;
}

// The Windows name of a file under Wine's drive Z:, which is the root of the file system.
std::string WindowsPath(const std::filesystem::path& path) {
  std::string text = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

class WineBridgeFilter final : public com::ComObject<IPrintPipelineFilter> {
 public:
  WineBridgeFilter() { ++g_moduleObjects; }
  ~WineBridgeFilter() override { --g_moduleObjects; }

  HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                             IPrintPipelinePropertyBag* pIPropertyBag,
                                             IPrintPipelineManagerControl* pIPipelineControl) override {
    if (!pINegotiation || !pIPropertyBag || !pIPipelineControl) return E_FAIL;
    m_pCommunicator = pINegotiation;
    m_pBag = pIPropertyBag;
    m_pManager = pIPipelineControl;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE StartOperation() override {
    if (!m_pCommunicator) return E_FAIL;
    bool shutdownRequested = false;
    HRESULT hr;
    try {
      hr = Run(&shutdownRequested);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "wine bridge: %s\n", e.what());
      hr = E_FAIL;
    }
    if (m_cancelled) hr = kCancelled;
    if (FAILED(hr) && !shutdownRequested) m_pManager->RequestShutdown(hr, nullptr);
    return hr;
  }

  /// Asks a runner still at work to end the job through the DLL's own ShutdownOperation (the
  /// runner watches for a file "cancel" in the spool); the job then ends as cancelled.
  HRESULT STDMETHODCALLTYPE ShutdownOperation() override {
    std::lock_guard guard(m_runnerLock);
    m_cancelled = true;
    TellRunnerToStop();
    return S_OK;
  }

 private:
  HRESULT Run(bool* pShutdownRequested) {
    const std::string loader = Setting("FDF_WINE_LOADER");
    const std::string runner = Setting("FDF_WINE_RUNNER");
    const std::string module = Setting("FDF_WINE_FILTER");
    const std::string clsid = Setting("FDF_WINE_FILTER_CLSID");

    ComPtr<IXpsDocumentProvider> pProvider;
    ComPtr<IXpsDocumentConsumer> pConsumer;
    {
      ComPtr<IUnknown> pReader, pWriter;
      HRESULT hr = m_pCommunicator->RequestReader(pReader.ReceiveVoid());
      if (SUCCEEDED(hr)) hr = pReader->QueryInterface(IID_IXpsDocumentProvider, pProvider.ReceiveVoid());
      if (SUCCEEDED(hr)) hr = m_pCommunicator->RequestWriter(pWriter.ReceiveVoid());
      if (SUCCEEDED(hr)) hr = pWriter->QueryInterface(IID_IXpsDocumentConsumer, pConsumer.ReceiveVoid());
      if (FAILED(hr)) return hr;
    }

    JobSpool job;
    job.WriteProperties(m_pBag.Get(), DriverKeys());
    job.Begin();
    const std::filesystem::path output = job.Directory() / "runner-output.txt";
    // The runner starts on the job's properties and gets each part as the host hands it over.
    const pid_t pid = StartRunner({loader, runner, WindowsPath(module), clsid, WindowsPath(job.Directory())},
                                  job.Directory(), output);
    if (pid <= 0) return kCancelled;
    HRESULT delivered = S_OK;
    try {
      for (;;) {
        if (m_cancelled) break;
        ComPtr<IUnknown> pPart;
        delivered = pProvider->GetXpsPart(pPart.Receive());
        if (FAILED(delivered) || !pPart) break;
        job.AddDelivered(pPart.Get());
      }
      if (SUCCEEDED(delivered) && !m_cancelled) job.Finish();
    } catch (...) {
      StopRunner();
      WaitRunner(pid, output);
      throw;
    }
    // A part the host could not hand over ends the runner's job as a cancel would.
    if (FAILED(delivered)) StopRunner();
    const int status = WaitRunner(pid, output);
    if (m_cancelled) return kCancelled;
    if (FAILED(delivered)) return delivered;
    if (status != 0) throw std::runtime_error("the runner under Wine failed (status " + std::to_string(status) + ")");
    return job.Replay(pConsumer.Get(), m_pManager.Get(), pShutdownRequested);
  }

  // Leaves the cancel file for a runner at work; the lock is held.
  void TellRunnerToStop() {
    if (m_runner > 0) std::ofstream(m_spoolDirectory / spool::kCancelFile).put('\n');
  }
  void StopRunner() {
    std::lock_guard guard(m_runnerLock);
    TellRunnerToStop();
  }

  // Starts the command with its output into a file (shown once it has ended: Wine's own
  // processes that a first run starts outlive it and would otherwise keep the host's stdout
  // and stderr open); 0 when the job was cancelled first.
  pid_t StartRunner(const std::vector<std::string>& command, const std::filesystem::path& spoolDirectory,
                    const std::filesystem::path& output) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int spawned;
    {
      std::lock_guard guard(m_runnerLock);
      if (m_cancelled) {
        posix_spawn_file_actions_destroy(&files);
        return 0;
      }
      spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
      if (spawned == 0) {
        m_runner = pid;
        m_spoolDirectory = spoolDirectory;
      }
    }
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);
    return pid;
  }

  // Waits for the runner and returns its exit status (128 + signal when killed); a runner told
  // to stop that has not ended within kCancelGrace is ended by force.
  int WaitRunner(pid_t pid, const std::filesystem::path& output) {
    int status = 0;
    std::chrono::steady_clock::time_point stopSeen{};
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      if (m_cancelled || std::filesystem::exists(m_spoolDirectory / spool::kCancelFile)) {
        const auto now = std::chrono::steady_clock::now();
        if (stopSeen == std::chrono::steady_clock::time_point{}) stopSeen = now;
        if (now - stopSeen > kCancelGrace) kill(pid, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
      std::lock_guard guard(m_runnerLock);
      m_runner = 0;
    }
    std::ifstream said(output);
    for (std::string line; std::getline(said, line);) std::fprintf(stderr, "%s\n", line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }

  ComPtr<IInterFilterCommunicator> m_pCommunicator;
  ComPtr<IPrintPipelinePropertyBag> m_pBag;
  ComPtr<IPrintPipelineManagerControl> m_pManager;
  std::atomic<bool> m_cancelled{false};
  std::mutex m_runnerLock;
  pid_t m_runner = 0;
  std::filesystem::path m_spoolDirectory;
};

class WineBridgeClassFactory final : public com::ComObject<IClassFactory> {
 public:
  WineBridgeClassFactory() { ++g_moduleObjects; }
  ~WineBridgeClassFactory() override { --g_moduleObjects; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* pFilter = new (std::nothrow) WineBridgeFilter();
    if (!pFilter) return E_OUTOFMEMORY;
    const HRESULT hr = pFilter->QueryInterface(riid, ppv);
    pFilter->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock) ++g_moduleObjects;
    else --g_moduleObjects;
    return S_OK;
  }
};

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_WineBridgeFilter)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* pFactory = new (std::nothrow) WineBridgeClassFactory();
  if (!pFactory) return E_OUTOFMEMORY;
  const HRESULT hr = pFactory->QueryInterface(riid, ppv);
  pFactory->Release();
  return hr;
}

STDAPI DllCanUnloadNow() { return g_moduleObjects == 0 ? S_OK : S_FALSE; }
