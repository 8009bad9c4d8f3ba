#pragma once
/// The host's own trace provider: what the host decided about a job, for the same controller
/// that receives the filters' events (xpsfilterpipe --trace and --explain).
#include <cstdint>
#include <string>

#include "trace/evntrace.h"

namespace pipeline {

inline constexpr GUID kHostTraceControlGuid = {0x3C0F8E21, 0x9B4D, 0x4A57, {0x8E, 0x13, 0x62, 0xD5, 0x0A, 0x7C, 0x44, 0xB9}};
inline constexpr GUID kHostMessageGuid = {0x7A2D4F90, 0x15C3, 0x4E8B, {0xB4, 0x6E, 0x0D, 0x91, 0x3F, 0xA2, 0x58, 0xC7}};
/// A new part written under another name than the one it was made with, since the package
/// holds a part of that name. Arguments: the page it belongs to (32-bit, 0 for none), the
/// name asked for and the name written (narrow texts).
inline constexpr USHORT kRenamedPartMessage = 1;

/// Writes the event when a controller has enabled the host's provider (with any flags).
void TraceRenamedPart(std::uint32_t page, const std::string& asked, const std::string& written);

}  // namespace pipeline
