#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace xps {

/// How a finished package reaches the OUTPUT a user named.
enum class OutputKind {
    File,            ///< a regular file or a new name: replaced atomically
    WrittenThrough,  ///< a FIFO, a device, a terminal: the finished package is streamed into it
    Descriptor,      ///< "-", or a name of a descriptor the process has (/dev/stdout, /dev/fd/N,
                     ///< /proc/self/fd/N): written through that descriptor, where it stands
};

struct OutputTarget {
    OutputKind kind = OutputKind::File;
    /// File: the name to replace, every symbolic link followed (a link's target is replaced,
    /// not the link); WrittenThrough: the name to open when the package is finished.
    std::filesystem::path path;
    /// Descriptor: the descriptor written.
    int descriptor = 1;
    /// WrittenThrough: flags for the open besides O_WRONLY (O_NOFOLLOW: the name's links were
    /// followed by the rule of resolve_output, and a link put in its place meanwhile is not).
    int open_flags = 0;
};

/// Why OUTPUT cannot be written at all, in the user's terms: an empty name, a directory, a
/// name ending in "/", a descriptor that is not open for writing, a symbolic link that the
/// kernel's rule for shared folders forbids following; nullopt when it can be tried.
std::optional<std::string> output_refusal(const std::string& output);

/// Why a file written by name must not be reached by following its symbolic links: one of
/// them is another user's in a sticky world-writable folder, whose owner it is not either (the
/// kernel's fs.protected_symlinks rule, applied whatever the machine's setting), in words that
/// follow the subject ("'/tmp/out' leads through the symbolic link ..."); nullopt otherwise.
std::optional<std::string> protected_link_refusal(const std::string& path);

/// Why an existing OUTPUT should not be replaced without being asked to: a regular file with no
/// write permission in its mode, or one the caller may not write; nullopt otherwise.
std::optional<std::string> read_only_output(const std::string& output);

/// What OUTPUT is. Symbolic links are followed by the rule the kernel applies where it protects
/// links (fs.protected_symlinks), whatever the machine's setting: a link in a sticky
/// world-writable folder is followed only when its owner is the folder's owner or the caller.
/// PackageError (Usage) for what output_refusal refuses, (Io) for a chain of symbolic links
/// that does not end or cannot be read.
OutputTarget resolve_output(const std::string& output);

}  // namespace xps
