#pragma once
/// What the programs of the host run when no pipeline configuration is given: the
/// feed-direction filter alone, found beside the program's own installed location.
#include <filesystem>
#include <string>

#include "com/guid.h"

namespace pipeline {

/// The feed-direction filter's class, as the bundled configuration names it.
inline constexpr CLSID kFeedDirectionFilterClsid = {0xEACDEE4C, 0x2721, 0x4DDE, {0xAC, 0x0F, 0xF0, 0xC6, 0xAC, 0x5B, 0xD0, 0xC6}};

/// The configuration text of the pipeline of the feed-direction filter alone.
std::string FeedDirectionPipelineConfig();

/// The directory of the running program, symbolic links resolved (so a link to the program
/// finds the modules beside the program itself); the working directory when it cannot be read.
std::filesystem::path ExecutableDirectory();

}  // namespace pipeline
