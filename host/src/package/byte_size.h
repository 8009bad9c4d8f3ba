#pragma once
/// Sizes in messages and on the command line: "16 GiB", "1.5 MiB", "512 bytes"; "16G", "64M".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xps {

/// A size as a user reads it: whole binary units where they fit ("16 GiB"), the bytes with the
/// unit to one decimal where they do not ("16777217 bytes (16.0 MiB)"), bytes below a KiB.
std::string byte_size_text(std::uint64_t bytes);

/// A size as a user writes it: a number of bytes, or with a binary unit: K, M, G or T, also
/// written KiB, MiB, GiB, TiB or KB, MB, GB, TB ("64M", "16GiB"). Nothing when it is not one,
/// or does not fit in 64 bits.
std::optional<std::uint64_t> parse_byte_size(std::string_view text);

}  // namespace xps
