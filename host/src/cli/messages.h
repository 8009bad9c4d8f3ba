#pragma once
/// What xpsfilterpipe says: the one-line failure message and the summary line.
#include <chrono>
#include <string>

#include "com/hresult.h"
#include "pipeline/job_error.h"
#include "pipeline/package_sink.h"

namespace cli {

/// The system's text of an HRESULT, without its line break ("Unspecified error"), or
/// "unknown error" for a code the platform has no text for.
std::string HresultText(HRESULT hr);

/// "xpsfilterpipe: <step> failed: 0x80070490 Element not found.: <detail> (part <part>)"
std::string FailureLine(const pipeline::JobError& error);

/// "xpsfilterpipe: 1 document, 3 pages, 3 rewritten, 7 parts copied in 0.12 s -> OUTPUT"
std::string SummaryLine(const pipeline::JobCounts& counts, std::chrono::steady_clock::duration elapsed,
                        const std::string& output);

/// The progress text shown on a terminal while a long job runs.
std::string ProgressLine(const pipeline::JobCounts& counts, std::chrono::steady_clock::duration elapsed);

}  // namespace cli
