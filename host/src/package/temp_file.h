#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace xps {

/// A temporary file that has no name, so that nothing is left behind however the process ends
/// (kill -9 included): made with O_TMPFILE in a directory and given a name, if ever, only by
/// link_as(). Where the file system cannot make unnamed files, a named one is made instead,
/// ".xps-<tag>-<pid>-<random>" (tag: this machine's boot and process-id namespace, pid: the
/// maker's); it is removed when the TempFile goes and by remove_named_temporaries(), and what a
/// killed process left is removed by the next one that makes a file in the folder.
class TempFile {
public:
    /// An unnamed file in directory, or the named fallback. mode is filtered by the umask, as
    /// for any new file. The first call for a directory removes the stale fallbacks there
    /// (remove_stale_temporaries). PackageError (Io) when neither can be made.
    static TempFile create(const std::filesystem::path& directory, mode_t mode = 0600);
    /// A file that never needs a name (a spool): unnamed, or where the file system cannot, named
    /// only for the instant between its creation and its removal.
    static TempFile create_anonymous(const std::filesystem::path& directory);
    /// Always the named form (what create() falls back to).
    static TempFile create_named(const std::filesystem::path& directory, mode_t mode = 0600);

    TempFile() = default;
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    int fd() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    /// True for the named fallback.
    bool named() const noexcept { return !name_.empty(); }
    /// The fallback's name (empty for an unnamed file).
    std::filesystem::path path() const;

    /// Gives the file the name target, atomically replacing any file of that name; target must
    /// be on the same file system. An existing target is replaced through a sibling of the
    /// fallback's form, named for the microseconds between its link and its rename. The file stays open. PackageError (Io) on failure, target
    /// then untouched.
    void link_as(const std::filesystem::path& target);

private:
    void reset() noexcept;
    int fd_ = -1;
    int slot_ = -1;      // the named fallback's entry in the registry of names to remove
    std::string name_;  // the named fallback's name
};

/// Removes every named fallback still alive. Async-signal-safe: for a signal handler that ends
/// the process at once.
void remove_named_temporaries() noexcept;

/// Removes from directory the named fallbacks (and siblings) whose maker is gone: made in this
/// process space by a process that no longer exists, regular files owned by the caller. Any
/// other file is left. The number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& directory) noexcept;

}  // namespace xps
