// fdf-wine-runner.exe: runs a filter module under Wine, on Wine's own COM, OLE, MSXML 6, GDI+
// and print ticket provider, as the spooler's filter pipeline manager would.
//
//   fdf-wine-runner.exe MODULE CLSID SPOOL   plays the job of the spool directory (job.txt) to
//                                            one filter of the module and records what it
//                                            does (result.txt); exit 0 once recorded
//   fdf-wine-runner.exe --check MODULE CLSID checks the module's entry points and class
//                                            factory; one line per check, exit 0 when all hold
//
// Exit 2 for a usage error, 3 when the job cannot be played at all (its reason on stderr).
#include <windows.h>
#include <winspool.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../common/SpoolFormat.h"
#include "PipelineObjects.h"
#include "oleaut/scoped_bstr.h"

namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

struct Module {
  HMODULE handle = nullptr;
  GetClassObjectFunction getClassObject = nullptr;
  CanUnloadNowFunction canUnloadNow = nullptr;
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
};

bool LoadModule(const std::wstring& path, Module* module) {
  module->handle = LoadLibraryW(path.c_str());
  if (!module->handle) return false;
  module->getClassObject =
      reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module->handle, "DllGetClassObject")));
  module->canUnloadNow =
      reinterpret_cast<CanUnloadNowFunction>(reinterpret_cast<void*>(GetProcAddress(module->handle, "DllCanUnloadNow")));
  return module->getClassObject && module->canUnloadNow;
}

// The printer the print ticket provider opens must exist in the Wine prefix: one on Wine's own
// PostScript driver, printing to a file port, is added under the job's printer name.
void EnsurePrinter(const std::wstring& name) {
  std::wstring printer = name;
  HANDLE handle = nullptr;
  if (OpenPrinterW(printer.data(), &handle, nullptr)) {
    ClosePrinter(handle);
    return;
  }
  DRIVER_INFO_3W driver = {};
  driver.cVersion = 3;
  driver.pName = const_cast<LPWSTR>(L"Wine PostScript Driver");
  driver.pEnvironment = const_cast<LPWSTR>(L"Windows x64");
  driver.pDriverPath = const_cast<LPWSTR>(L"wineps.drv");
  driver.pDataFile = const_cast<LPWSTR>(L"generic.ppd");
  driver.pConfigFile = const_cast<LPWSTR>(L"wineps.drv");
  AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver));  // already there after the first job
  PRINTER_INFO_2W info = {};
  info.pPrinterName = printer.data();
  info.pDriverName = driver.pName;
  info.pPortName = const_cast<LPWSTR>(L"FILE:");
  info.pPrintProcessor = const_cast<LPWSTR>(L"WinPrint");
  info.pDatatype = const_cast<LPWSTR>(L"RAW");
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!added) throw std::runtime_error("cannot add the printer " + spool::Utf8(name) + " (error " + std::to_string(GetLastError()) + ")");
  ClosePrinter(added);
}

// The user's token as the pipeline hands it over: an impersonation token of this process's user.
HANDLE UserToken() {
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE, &process))
    throw std::runtime_error("cannot open the process token");
  HANDLE impersonation = nullptr;
  const BOOL ok = DuplicateToken(process, SecurityImpersonation, &impersonation);
  CloseHandle(process);
  if (!ok) throw std::runtime_error("cannot duplicate the process token");
  return impersonation;
}

ComPtr<IPrintPipelineFilter> CreateFilter(const Module& module, const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = module.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Receive()));
  if (FAILED(hr)) throw std::runtime_error("DllGetClassObject failed: " + spool::HresultText(hr));
  ComPtr<IPrintPipelineFilter> filter;
  hr = factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(filter.Receive()));
  if (FAILED(hr)) throw std::runtime_error("CreateInstance failed: " + spool::HresultText(hr));
  return filter;
}

// While alive, watches for the bridge's cancel file and then ends the job as the pipeline
// manager does, through the filter's ShutdownOperation on a thread of its own.
class CancelWatch {
 public:
  CancelWatch(IPrintPipelineFilter* pFilter, SpoolJob& job, std::wstring cancelFile)
      : m_thread([this, pFilter, &job, file = std::move(cancelFile)] { Watch(pFilter, job, file); }) {}
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  ~CancelWatch() {
    m_done = true;
    m_thread.join();
  }

 private:
  void Watch(IPrintPipelineFilter* pFilter, SpoolJob& job, const std::wstring& file) {
    const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    while (!m_done) {
      if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const HRESULT hr = pFilter->ShutdownOperation();
        job.MarkCancelled();
        std::printf("the job was cancelled through ShutdownOperation: %s\n", spool::HresultText(hr).c_str());
        std::fflush(stdout);
        break;
      }
      Sleep(5);
    }
    if (apartment) CoUninitialize();
  }

  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

int RunJob(const std::wstring& modulePath, const CLSID& clsid, const std::wstring& spoolDirectory) {
  SpoolJob job(spoolDirectory);
  EnsurePrinter(job.PrinterName());
  const HANDLE token = UserToken();

  Module module;
  if (!LoadModule(modulePath, &module)) throw std::runtime_error("cannot load the module " + spool::Utf8(modulePath));
  {
    ComPtr<PipelinePropertyBag> bag;
    bag.Attach(new PipelinePropertyBag());
    {
      ComPtr<DriverPropertyBag> driver;
      driver.Attach(new DriverPropertyBag(job.DriverProperties()));
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_UNKNOWN;
      value.punkVal = static_cast<IPrinterPropertyBag*>(driver.Get());
      bag->AddProperty(L"DriverPropertyBag", &value);
      ComPtr<TicketStreamFactory> ticket;
      ticket.Attach(new TicketStreamFactory(job.UserTicketFile()));
      value.punkVal = static_cast<IPrintReadStreamFactory*>(ticket.Get());
      bag->AddProperty(L"PerUserPrintTicket", &value);
      ScopedBstr printer(job.PrinterName().c_str());
      value.vt = VT_BSTR;
      value.bstrVal = printer.Get();
      bag->AddProperty(L"PrinterName", &value);
      value.vt = VT_BYREF;  // the token as the pipeline hands it over
      value.byref = token;
      bag->AddProperty(L"UserSecurityToken", &value);
    }
    ComPtr<JobProvider> provider;
    provider.Attach(new JobProvider(job));
    ComPtr<JobConsumer> consumer;
    consumer.Attach(new JobConsumer(job));
    ComPtr<InterFilterCommunicator> communicator;
    communicator.Attach(new InterFilterCommunicator(provider->Identity(), consumer->Identity()));
    ComPtr<ManagerControl> manager;
    manager.Attach(new ManagerControl(job));

    ComPtr<IPrintPipelineFilter> filter = CreateFilter(module, clsid);
    const HRESULT initialized = filter->InitializeFilter(communicator.Get(), bag.Get(), manager.Get());
    job.Record({"initialize", spool::HresultText(initialized)});
    if (SUCCEEDED(initialized)) {
      CancelWatch watch(filter.Get(), job, spoolDirectory + L"\\" + spool::Wide(spool::kCancelFile));
      job.Record({"result", spool::HresultText(filter->StartOperation())});
    }
  }
  job.Shutdown();
  CloseHandle(token);
  return 0;
}

// --- --check ------------------------------------------------------------------------------

class Checks {
 public:
  void Expect(bool holds, const std::string& name, const std::string& detail = {}) {
    std::printf("%s %s%s%s\n", holds ? "ok" : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    m_failed = m_failed || !holds;
  }
  void ExpectResult(HRESULT got, HRESULT want, const std::string& name) {
    Expect(got == want, name, got == want ? std::string() : "got " + spool::HresultText(got) + ", want " + spool::HresultText(want));
  }
  int ExitCode() const { return m_failed ? 1 : 0; }

 private:
  bool m_failed = false;
};

// A text of the module's version resource (US English, Unicode), or empty.
std::string VersionText(const std::vector<unsigned char>& info, const wchar_t* name) {
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || !value || length == 0) return {};
  return spool::Utf8(std::wstring(static_cast<const wchar_t*>(value), length - 1));
}

void CheckVersionResource(Checks& checks, const std::wstring& modulePath) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(modulePath.c_str(), &ignored);
  std::vector<unsigned char> info(size);
  const bool has = size > 0 && GetFileVersionInfoW(modulePath.c_str(), 0, size, info.data());
  checks.Expect(has, "the module has a version resource");
  if (!has) return;
  std::string detail;
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"FileDescription", L"LegalCopyright"}) {
    const std::string text = VersionText(info, name);
    checks.Expect(!text.empty(), std::string("the version resource states ") + spool::Utf8(name), text);
  }
}

int CheckModule(const std::wstring& modulePath, const CLSID& clsid) {
  Checks checks;
  Module module;
  const bool loaded = LoadModule(modulePath, &module);
  checks.Expect(loaded, "the module loads and exports DllGetClassObject and DllCanUnloadNow");
  if (!loaded) return checks.ExitCode();
  checks.Expect(GetProcAddress(module.handle, "DllRegisterServer") == nullptr, "the module has no self-registration");
  CheckVersionResource(checks, modulePath);
  checks.ExpectResult(module.canUnloadNow(), S_OK, "DllCanUnloadNow before any object");

  ComPtr<IClassFactory> factory;
  CLSID other = clsid;
  other.Data1 ^= 1;
  checks.ExpectResult(module.getClassObject(other, IID_IClassFactory, reinterpret_cast<void**>(factory.Receive())),
                      CLASS_E_CLASSNOTAVAILABLE, "DllGetClassObject of another class");
  checks.Expect(!factory, "no factory for another class");
  checks.ExpectResult(module.getClassObject(clsid, IID_IClassFactory, nullptr), E_POINTER,
                      "DllGetClassObject without an output");
  checks.ExpectResult(module.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.Receive())), S_OK,
                      "DllGetClassObject of the filter's class");
  if (!factory) return checks.ExitCode();
  checks.ExpectResult(module.canUnloadNow(), S_FALSE, "DllCanUnloadNow while a factory lives");

  ComPtr<IUnknown> outer;
  outer.Attach(new PipelinePropertyBag());  // any object will do as the would-be outer object
  // Filled with a value no object has, to see that the refusal sets it to null.
  void* aggregated = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xA5A5A5A0u));
  checks.ExpectResult(factory->CreateInstance(outer.Get(), IID_IUnknown, &aggregated), CLASS_E_NOAGGREGATION,
                      "CreateInstance refuses aggregation");
  checks.Expect(aggregated == nullptr, "a refused aggregation leaves the output null");
  ComPtr<IXpsDocument> wrong;
  checks.ExpectResult(factory->CreateInstance(nullptr, IID_IXpsDocument, reinterpret_cast<void**>(wrong.Receive())),
                      E_NOINTERFACE, "CreateInstance of an interface the filter does not offer");
  ComPtr<IPrintPipelineFilter> filter;
  checks.ExpectResult(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(filter.Receive())),
                      S_OK, "CreateInstance of IPrintPipelineFilter");
  if (filter) {
    ComPtr<IUnknown> identity;
    checks.ExpectResult(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Receive())), S_OK,
                        "the filter answers IUnknown");
    checks.ExpectResult(filter->StartOperation(), E_FAIL, "StartOperation before InitializeFilter");
    checks.ExpectResult(filter->InitializeFilter(nullptr, nullptr, nullptr), E_FAIL, "InitializeFilter without its objects");
  }
  filter.Reset();
  checks.ExpectResult(factory->LockServer(TRUE), S_OK, "LockServer(TRUE)");
  checks.ExpectResult(factory->LockServer(FALSE), S_OK, "LockServer(FALSE)");
  factory.Reset();
  checks.ExpectResult(module.canUnloadNow(), S_OK, "DllCanUnloadNow once every object is released");
  return checks.ExitCode();
}

bool ParseClsid(const wchar_t* text, CLSID* clsid) {
  return SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(text), clsid));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool check = argc == 4 && std::wcscmp(argv[1], L"--check") == 0;
  if (!check && argc != 4) {
    std::fprintf(stderr, "usage: fdf-wine-runner.exe MODULE CLSID SPOOL | --check MODULE CLSID\n");
    return 2;
  }
  CLSID clsid;
  if (!ParseClsid(argv[check ? 3 : 2], &clsid)) {
    std::fprintf(stderr, "fdf-wine-runner: not a class identifier\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    std::fprintf(stderr, "fdf-wine-runner: cannot enter the multithreaded apartment\n");
    return 3;
  }
  int code;
  try {
    code = check ? CheckModule(argv[2], clsid) : RunJob(argv[1], clsid, argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fdf-wine-runner: %s\n", e.what());
    code = 3;
  }
  CoUninitialize();
  return code;
}
