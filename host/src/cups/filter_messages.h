#pragma once
/// What the filter says on standard error, in the lines CUPS reads: ERROR: (the job's state
/// message), INFO:, DEBUG: (logged when the queue's LogLevel is debug) and PAGE: (accounting).
#include <string>

#include "pipeline/job_error.h"
#include "pipeline/package_sink.h"

namespace cupsfilter {

/// "PREFIX: text" as one line: CUPS takes each line of standard error for a message of its
/// own, so line breaks in the text (a value of the job's or of the PPD's) become spaces.
std::string CupsLine(const char* prefix, const std::string& text);

/// A line of xpsfilterpipe ("xpsfilterpipe: ...") with a CUPS prefix instead ("ERROR: ...").
std::string WithPrefix(const char* prefix, const std::string& line);

/// "ERROR: <step> failed: 0x80070490 Element not found.: <detail> (part <part>)"
std::string ErrorLine(const pipeline::JobError& error);

/// "PAGE: total <pages>", then "INFO: ..." with what was turned.
std::string SuccessLines(const pipeline::JobCounts& counts);

}  // namespace cupsfilter
