#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace xps {

/// How a finished package reaches the OUTPUT a user named.
enum class OutputKind {
    File,            ///< a regular file or a new name: replaced atomically
    WrittenThrough,  ///< a FIFO, a device, a terminal: the finished package is streamed into it
    StandardOutput,  ///< "-"
};

struct OutputTarget {
    OutputKind kind = OutputKind::File;
    /// File: the name to replace, every symbolic link followed (a link's target is replaced,
    /// not the link); WrittenThrough: the name as given, opened when the package is finished.
    std::filesystem::path path;
};

/// Why OUTPUT cannot be written at all (an empty name, a directory, a name ending in "/"), in
/// the user's terms; nullopt when it can be tried.
std::optional<std::string> output_refusal(const std::string& output);

/// What OUTPUT is. PackageError (Usage) for what output_refusal refuses, (Io) for a chain of
/// symbolic links that does not end.
OutputTarget resolve_output(const std::string& output);

}  // namespace xps
