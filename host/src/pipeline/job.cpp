#include "pipeline/job.h"

#include <signal.h>
#include <sched.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "com/combase.h"
#include "oleaut/scoped_variant.h"
#include "package/package_error.h"
#include "pipeline/cancellation.h"
#include "pipeline/filter_module.h"
#include "pipeline/filter_thread.h"
#include "pipeline/input_check.h"
#include "pipeline/job_error.h"
#include "pipeline/part_channel.h"
#include "pipeline/parts.h"
#include "pipeline/pipeline_config.h"
#include "pipeline/pipeline_objects.h"
#include "pipeline/property_bags.h"
#include "pipeline/ticket_check.h"
#include "win32/usertoken.h"

namespace pipeline {
namespace {

/// Enters the multithreaded apartment for the calling thread while it lives.
class ApartmentGuard {
 public:
  ApartmentGuard() : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ApartmentGuard() {
    if (m_entered) CoUninitialize();
  }
  ApartmentGuard(const ApartmentGuard&) = delete;
  ApartmentGuard& operator=(const ApartmentGuard&) = delete;

 private:
  bool m_entered;
};

class UserToken {
 public:
  explicit UserToken(const std::string& user) : m_token(IssueUserToken(user.empty() ? "user" : user.c_str())) {
    if (!m_token) throw JobError("issuing the user's security token", E_FAIL, "the platform issued no token for \"" + user + "\"");
  }
  ~UserToken() { RevokeUserToken(m_token); }
  UserToken(const UserToken&) = delete;
  UserToken& operator=(const UserToken&) = delete;
  HANDLE Get() const { return m_token; }

 private:
  HANDLE m_token;
};

JobError FromPackageError(const char* step, const xps::PackageError& e, bool writing = false) {
  HRESULT hr = writing && e.rule() == xps::PackageRule::Io ? STG_E_WRITEFAULT : HresultOfPackageRule(static_cast<int>(e.rule()));
  if (e.rule() == xps::PackageRule::Io) hr = HresultOfErrno(e.error_number(), hr);
  return JobError(step, hr, e.what(), e.part());
}

struct FilterSlot {
  FilterConfig config;
  std::shared_ptr<FilterModule> module;
  ComPtr<IPrintPipelineFilter> filter;
  HRESULT result = S_OK;
  bool done = false;
};

std::string FilterLabel(const FilterConfig& config) {
  return config.name.empty() ? config.dll : config.name;
}

}  // namespace

HRESULT HresultOfPackageRule(int rule) {
  switch (static_cast<xps::PackageRule>(rule)) {
    case xps::PackageRule::Io:
      return STG_E_READFAULT;
    case xps::PackageRule::Usage:
      return E_UNEXPECTED;
    case xps::PackageRule::Cancelled:
      return kJobCancelled;
    default:
      return HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA: the package breaks a rule of the format
  }
}

JobResult RunJob(const JobOptions& options) {
  auto started = std::chrono::steady_clock::now();
  ResetHostErrors();
  ResetStreamCancel();
  ApartmentGuard apartment;

  PipelineConfig config = options.pipelineFile ? LoadPipelineConfig(*options.pipelineFile, options.cancel)
                                               : ParsePipelineConfig(options.configText, options.configName);

  // A corrupt part is refused before the output is committed, also one that is copied raw and
  // never decompressed otherwise. The streams check the CRC of every part they read to its
  // end; the rest is checked once the filters are done, or, with a second processor, beside
  // them as they go (InputCheck).
  const bool verifyBeside = options.checkInputBeside ? *options.checkInputBeside : [] {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
  }();
  SpoolBudget spoolBudget(options.maxSpooled, options.spooledBefore);
  xps::ReaderOptions readerOptions;
  readerOptions.max_inflated_size = options.maxInflated;
  std::shared_ptr<const xps::PackageReader> reader;
  {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(options.input, ec))
      throw JobError("reading the input package", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                     "cannot open " + options.input.string());
    try {
      reader = std::make_shared<const xps::PackageReader>(options.input, readerOptions);
    } catch (const xps::PackageError& e) {
      throw FromPackageError("reading the input package", e);
    }
  }
  // Filters die before their modules: slots are destroyed in reverse order of their members.
  std::vector<FilterSlot> slots;
  std::map<std::filesystem::path, std::shared_ptr<FilterModule>> modules;
  struct Release {
    std::vector<FilterSlot>& slots;
    ~Release() {
      for (auto& slot : slots) slot.filter.Reset();
      for (auto& slot : slots) slot.module.reset();
    }
  } release{slots};
  for (const auto& filterConfig : config.filters) {
    FilterSlot slot;
    slot.config = filterConfig;
    std::filesystem::path path = ResolveModulePath(filterConfig.dll, options.modulesDir);
    auto& module = modules[path];
    if (!module) module = FilterModule::Load(path);
    slot.module = module;
    slot.filter = module->CreateFilter(filterConfig.clsid, FilterLabel(filterConfig));
    slots.push_back(std::move(slot));
  }
  modules.clear();

  std::unique_ptr<xps::PackageWriter> writer;
  try {
    xps::WriterOptions writerOptions;
    writerOptions.flavor = reader->flavor();
    // Rewritten parts are deflated at the fastest level: on a large page the deflate is most of
    // the job's time, and level 1 is within about a tenth of level 3's size on page markup.
    writerOptions.compression_level = 1;
    // A cancel stops the commit too, leaving the target as it was.
    if (options.cancel) writerOptions.cancelled = [cancel = options.cancel] { return cancel->load() != 0; };
    // The spool of deflated parts and the package are temporary files of the job as well.
    writerOptions.charge = [](std::uint64_t bytes) { SpoolBudget::Spend(bytes); };
    writer = std::make_unique<xps::PackageWriter>(options.output, writerOptions);
  } catch (const xps::PackageError& e) {
    throw FromPackageError("creating the output package", e, true);
  }
  // Large new parts are deflated as they are written, into the package's own spool.
  SetDeflateBehindSpool(writer->spool());
  struct StopDeflatingBehind {
    ~StopDeflatingBehind() { SetDeflateBehindSpool(nullptr); }
  } stopDeflatingBehind;
  auto sink = MakeCom<PackageSink>(reader, std::move(writer));
  struct DiscardUnlessCommitted {
    PackageSink* sink;
    ~DiscardUnlessCommitted() { sink->Discard(); }
  } discard{sink.Get()};
  std::optional<InputCheck> checkBeside;
  if (verifyBeside) checkBeside.emplace(reader, [sink = sink.Get()] { return sink->Counts().pages; }, options.cancel);

  UserToken token(options.userName);
  auto bag = MakeCom<PipelinePropertyBag>();
  {
    auto driver = MakeCom<DriverPropertyBag>(options.driverProperties);
    ScopedVariant value(static_cast<IUnknown*>(static_cast<IPrinterPropertyBag*>(driver.Get())));
    bag->AddProperty(L"DriverPropertyBag", &value.Get());
    auto ticket = MakeCom<TicketStreamFactory>(options.userTicket);
    value.Set(static_cast<IUnknown*>(static_cast<IPrintReadStreamFactory*>(ticket.Get())));
    bag->AddProperty(L"PerUserPrintTicket", &value.Get());
    value.Set(options.printerName.c_str());
    bag->AddProperty(L"PrinterName", &value.Get());
    VARIANT handle;
    VariantInit(&handle);
    handle.vt = VT_BYREF;  // as the platform's pipeline hands over the token
    handle.byref = token.Get();
    bag->AddProperty(L"UserSecurityToken", &handle);
  }

  const size_t count = slots.size();
  std::vector<std::shared_ptr<PartChannel>> channels;
  for (size_t i = 0; i + 1 < count; ++i) channels.push_back(std::make_shared<PartChannel>(options.channelCapacity));
  auto cancelChannels = [&](HRESULT reason) {
    for (auto& channel : channels) channel->Cancel(reason);
  };

  // Shared with the manager controls, which the filters may keep beyond this call.
  struct Wakeup {
    std::mutex lock;
    std::condition_variable changed;
  };
  auto wakeup = std::make_shared<Wakeup>();
  std::mutex& lock = wakeup->lock;
  std::condition_variable& changed = wakeup->changed;
  auto controlPtr = std::make_shared<JobControl>([wakeup] {
    std::lock_guard guard(wakeup->lock);
    wakeup->changed.notify_all();
  });
  JobControl& control = *controlPtr;
  std::vector<std::shared_ptr<LastPart>> lastParts;
  for (size_t i = 0; i < count; ++i) lastParts.push_back(std::make_shared<LastPart>());
  auto source = MakeCom<PackageProvider>(reader, lastParts[0]);

  for (size_t i = 0; i < count; ++i) {
    ComPtr<IUnknown> in = i == 0 ? ComPtr<IUnknown>(static_cast<IUnknown*>(source.Get()))
                                 : ComPtr<IUnknown>(static_cast<IUnknown*>(MakeCom<ChannelProvider>(channels[i - 1], lastParts[i]).Get()));
    ComPtr<IUnknown> out = i + 1 == count
                               ? ComPtr<IUnknown>(static_cast<IUnknown*>(sink.Get()))
                               : ComPtr<IUnknown>(static_cast<IUnknown*>(MakeCom<ChannelConsumer>(channels[i]).Get()));
    auto communicator = MakeCom<InterFilterCommunicator>(in, out);
    auto manager = MakeCom<ManagerControl>(controlPtr, i);
    HRESULT hr = slots[i].filter->InitializeFilter(communicator.Get(), bag.Get(), manager.Get());
    if (FAILED(hr))
      throw JobError("initializing the filters", hr, "filter \"" + FilterLabel(slots[i].config) + "\" refused InitializeFilter");
  }

  // A signal that came while the job was being set up ends it before any filter starts.
  auto cancelledBy = [](int signal) { return CancelledBy(signal); };
  ThrowIfCancelled(options.cancel, "running the pipeline");

  std::vector<FilterOnThread> onThreads;
  for (size_t i = 0; i < count; ++i) onThreads.push_back({i, count, FilterLabel(slots[i].config), lastParts[i]});
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      FilterThreadScope current(onThreads[i]);
      HRESULT hr = slots[i].filter->StartOperation();
      if (FAILED(hr)) control.RequestShutdown(i, hr);  // a filter that failed without saying so
      // Whatever the filter did, its neighbours must not wait for it any longer.
      if (i + 1 < count) channels[i]->Close();
      if (i > 0) channels[i - 1]->Abandon();
      std::lock_guard guard(lock);
      slots[i].result = hr;
      slots[i].done = true;
      changed.notify_all();
    });
  }

  bool shutdownSent = false;
  int signal = 0;
  {
    std::unique_lock guard(lock);
    for (;;) {
      bool allDone = true;
      for (const auto& slot : slots) allDone = allDone && slot.done;
      if (allDone) break;
      if (!shutdownSent) {
        int cancelSignal = options.cancel ? options.cancel->load() : 0;
        if (cancelSignal || control.ShutdownRequested()) {
          shutdownSent = true;
          signal = cancelSignal;
          HRESULT reason = cancelSignal ? kJobCancelled : control.Reason();
          guard.unlock();
          if (cancelSignal) CancelStreams(kJobCancelled);
          cancelChannels(reason);
          for (auto& slot : slots) slot.filter->ShutdownOperation();
          guard.lock();
          continue;
        }
      }
      changed.wait_for(guard, std::chrono::milliseconds(100));
      if (options.progress) {
        guard.unlock();
        try {
          options.progress(sink->Counts(), std::chrono::steady_clock::now() - started);
        } catch (...) {
          // Progress is only shown; the job goes on whatever happens to it.
        }
        guard.lock();
      }
    }
  }
  for (auto& thread : threads) thread.join();
  if (!signal && options.cancel) signal = options.cancel->load();

  if (signal) throw cancelledBy(signal);
  if (control.ShutdownRequested()) {
    size_t filter = control.ReasonFilter();
    JobError hostError("", S_OK, "");
    std::string label = filter < count ? FilterLabel(slots[filter].config) : "?";
    // The filter stopped because the host failed it (a damaged input, a limit reached): that
    // failure, in the host's own words, not the filter's.
    if (FirstHostError(&hostError)) throw hostError;
    std::string part = filter < count ? lastParts[filter]->Get() : std::string();
    // A part's own ticket that no filter can read is what to mend, whatever code came of it. A
    // filter that took the whole job before it stopped (one that hands it on to another
    // process) was last handed the end: its last page's ticket is the one it met last.
    const std::string ticketPart = part.empty() && filter < count ? lastParts[filter]->Trail().page : part;
    if (auto problem = ticketPart.empty() ? std::nullopt : FindPartTicketProblem(*reader, ticketPart))
      throw JobError("running filter \"" + label + "\"", problem->hr, problem->what, ticketPart);
    throw JobError("running filter \"" + label + "\"", control.Reason(),
                   part.empty() ? "the filter stopped the job" : "the filter stopped the job while handling " + part, part);
  }

  try {
    if (checkBeside) checkBeside->Finish();
    // What no stream read to its end and the check beside did not get to.
    reader->verify_unread();
  } catch (const xps::PackageError& e) {
    throw FromPackageError("reading the input package", e);
  }
  try {
    sink->Commit();
  } catch (const JobError& e) {
    if (options.cancel && options.cancel->load()) throw cancelledBy(options.cancel->load());
    throw;
  }
  JobResult result;
  result.counts = sink->Counts();
  result.elapsed = std::chrono::steady_clock::now() - started;
  return result;
}

}  // namespace pipeline
