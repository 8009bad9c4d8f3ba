#pragma once
/// A filter module loaded with dlopen: its class factory creates the filter objects, and the
/// module is unloaded only once DllCanUnloadNow answers S_OK.
#include <filesystem>
#include <memory>
#include <string>

#include "com/com_ptr.h"
#include "filterpipeline/filterpipeline.h"

namespace pipeline {

/// Where a configuration's dll="Name.dll" is found: DIR/Name.dll, else DIR/Name.so, else
/// DIR/libName.so. An absolute name is taken as it stands (with the same .so fallback).
std::filesystem::path ResolveModulePath(const std::string& dll, const std::filesystem::path& modulesDir);

class FilterModule {
 public:
  /// Loads the module; raises JobError when it cannot be loaded or lacks DllGetClassObject.
  static std::shared_ptr<FilterModule> Load(const std::filesystem::path& path);
  ~FilterModule();
  FilterModule(const FilterModule&) = delete;
  FilterModule& operator=(const FilterModule&) = delete;

  /// DllGetClassObject, then IClassFactory::CreateInstance for IPrintPipelineFilter.
  /// Raises JobError naming the module and the class when either refuses.
  ComPtr<IPrintPipelineFilter> CreateFilter(REFCLSID clsid, const std::string& filterName) const;

  const std::filesystem::path& Path() const noexcept { return m_path; }
  /// Whether the destructor unloaded the module (for tests).
  static bool LastUnloaded() noexcept;

 private:
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFn = HRESULT (*)();
  FilterModule(std::filesystem::path path, void* handle, GetClassObjectFn get, CanUnloadNowFn canUnload)
      : m_path(std::move(path)), m_handle(handle), m_getClassObject(get), m_canUnloadNow(canUnload) {}

  std::filesystem::path m_path;
  void* m_handle;
  GetClassObjectFn m_getClassObject;
  CanUnloadNowFn m_canUnloadNow;
};

}  // namespace pipeline
