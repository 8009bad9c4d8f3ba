#include "pipeline/feed_direction_pipeline.h"

#include "pipeline/pipeline_config.h"

namespace pipeline {

std::string FeedDirectionPipelineConfig() {
  return SingleFilterConfig("FeedDirectionFilter.dll", kFeedDirectionFilterClsid, "Feed direction filter");
}

std::filesystem::path ExecutableDirectory() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}

}  // namespace pipeline
