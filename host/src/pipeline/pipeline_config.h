#pragma once
/// The filter pipeline configuration in the Windows format:
///   <Filters><Filter dll="X.dll" clsid="{..}" name=".."><Input guid="{..}"/><Output guid="{..}"/>
///   </Filter>...</Filters>
#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "com/guid.h"

namespace pipeline {

struct FilterConfig {
  std::string dll;
  CLSID clsid{};
  std::string name;
  IID input{};
  IID output{};
};

struct PipelineConfig {
  std::vector<FilterConfig> filters;
};

/// Parses a configuration. Only XPS document interfaces are accepted between filters; stream
/// interfaces, unknown interfaces, missing attributes and malformed XML raise JobError with
/// a message naming `source` and the filter.
PipelineConfig ParsePipelineConfig(std::string_view xml, const std::string& source);
/// The file read whole, bounded (see ReadWholeFile) and cancellable, then parsed.
PipelineConfig LoadPipelineConfig(const std::filesystem::path& file, const std::atomic<int>* cancel = nullptr);
/// The file's text, bounded and cancellable, for ParsePipelineConfig.
std::string ReadPipelineConfig(const std::filesystem::path& file, const std::atomic<int>* cancel = nullptr);

/// The configuration text of a pipeline of one filter: dll and clsid as given.
std::string SingleFilterConfig(const std::string& dll, REFCLSID clsid, const std::string& name);

}  // namespace pipeline
