#include "pipeline/filter_module.h"

#include <dlfcn.h>

#include <atomic>
#include <system_error>

#include "pipeline/job_error.h"

namespace pipeline {
namespace {

constexpr const char* kStep = "loading the filter modules";
std::atomic<bool> g_lastUnloaded{false};

bool IsFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::filesystem::path ResolveModulePath(const std::string& dll, const std::filesystem::path& modulesDir) {
  std::filesystem::path named(dll);
  std::filesystem::path base = named.is_absolute() ? named : modulesDir / named;
  if (IsFile(base)) return base;
  std::filesystem::path so = base;
  so.replace_extension(".so");
  if (IsFile(so)) return so;
  std::filesystem::path lib = so.parent_path() / ("lib" + so.filename().string());
  if (IsFile(lib)) return lib;
  return base;
}

std::shared_ptr<FilterModule> FilterModule::Load(const std::filesystem::path& path) {
  if (!IsFile(path))
    throw JobError(kStep, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "module " + path.string() + " not found");
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw JobError(kStep, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                   "cannot load module " + path.string() + ": " + (why ? why : "unknown reason"));
  }
  auto get = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  if (!get) {
    dlclose(handle);
    throw JobError(kStep, E_NOINTERFACE, "module " + path.string() + " does not export DllGetClassObject");
  }
  return std::shared_ptr<FilterModule>(new FilterModule(path, handle, get, canUnload));
}

FilterModule::~FilterModule() {
  // A module that still has live objects (or cannot tell) stays loaded: unloading it would
  // pull code from under them.
  bool unload = m_canUnloadNow && m_canUnloadNow() == S_OK;
  g_lastUnloaded = unload;
  if (unload) dlclose(m_handle);
}

bool FilterModule::LastUnloaded() noexcept { return g_lastUnloaded; }

ComPtr<IPrintPipelineFilter> FilterModule::CreateFilter(REFCLSID clsid, const std::string& filterName) const {
  std::string what = "filter \"" + filterName + "\" (class " + com::GuidToString(clsid) + ") of " + m_path.string();
  ComPtr<IClassFactory> factory;
  HRESULT hr = m_getClassObject(clsid, IID_IClassFactory, factory.ReceiveVoid());
  if (FAILED(hr) || !factory) throw JobError(kStep, FAILED(hr) ? hr : E_POINTER, "DllGetClassObject refused the " + what);
  ComPtr<IPrintPipelineFilter> filter;
  hr = factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, filter.ReceiveVoid());
  if (FAILED(hr) || !filter)
    throw JobError(kStep, FAILED(hr) ? hr : E_POINTER, "the class factory refused to create the " + what);
  return filter;
}

}  // namespace pipeline
