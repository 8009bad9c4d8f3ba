#include "package/temp_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "package/package_error.h"

namespace xps {
namespace {

// Names of the named fallbacks alive, for a signal handler to remove. Fixed storage, since the
// handler may neither allocate nor take a lock; a name that finds no free slot is still removed
// by its owner on every path the process survives. The states lie apart from the names and
// neither has a dynamic initializer, so that only the states' page is touched until a name is
// stored (slots of a state beside its name were written at start-up, a page each).
constexpr std::size_t kSlots = 64;
std::atomic<int> g_state[kSlots];  // 0 free, 1 being filled or emptied, 2 holds a name
char g_path[kSlots][4096];

int register_name(const std::string& path) {
    if (path.size() >= sizeof g_path[0]) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_state[i].compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_path[i], path.c_str(), path.size() + 1);
        g_state[i].store(2);
        return static_cast<int>(i);
    }
    return -1;
}

void unregister_name(int slot) noexcept {
    if (slot < 0) return;
    g_state[static_cast<std::size_t>(slot)].store(0);
}

std::string errno_text() { return std::strerror(errno); }

std::string random_suffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        unsigned n = counter++ ^ static_cast<unsigned>(getpid()) << 8;
        for (auto& b : bytes) b = static_cast<unsigned char>(n >>= 3);
    }
    std::string s;
    for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
    return s;
}

// A short name beside the target: the target's own name may already be as long as the file
// system allows.
std::filesystem::path sibling_name(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    return (dir.empty() ? std::filesystem::path(".") : dir) / (".xps-" + random_suffix());
}

std::filesystem::path directory_or_dot(const std::filesystem::path& directory) {
    return directory.empty() ? std::filesystem::path(".") : directory;
}

}  // namespace

void remove_named_temporaries() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_state[i].load() == 2) ::unlink(g_path[i]);
}

TempFile TempFile::create(const std::filesystem::path& directory, mode_t mode) {
#ifdef O_TMPFILE
    int fd = ::open(directory_or_dot(directory).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
        TempFile file;
        file.fd_ = fd;
        return file;
    }
    // Only a file system without unnamed files gets a named one; any other failure is real.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        throw PackageError(PackageRule::Io, directory.string(), "cannot create a temporary file (" + errno_text() + ")");
#endif
    return create_named(directory, mode);
}

TempFile TempFile::create_anonymous(const std::filesystem::path& directory) {
    TempFile file = create(directory, 0600);
    if (file.named()) {
        ::unlink(file.name_.c_str());
        unregister_name(file.slot_);
        file.slot_ = -1;
        file.name_.clear();
    }
    return file;
}

TempFile TempFile::create_named(const std::filesystem::path& directory, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = directory_or_dot(directory) / (".xps-" + random_suffix());
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0)
            throw PackageError(PackageRule::Io, directory.string(), "cannot create a temporary file (" + errno_text() + ")");
        TempFile file;
        file.fd_ = fd;
        file.name_ = name.string();
        file.slot_ = register_name(file.name_);
        return file;
    }
    throw PackageError(PackageRule::Io, directory.string(), "cannot create a temporary file (no free name)");
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(other.fd_), slot_(other.slot_), name_(std::move(other.name_)) {
    other.fd_ = -1;
    other.slot_ = -1;
    other.name_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        slot_ = other.slot_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
        other.slot_ = -1;
        other.name_.clear();
    }
    return *this;
}

TempFile::~TempFile() { reset(); }

void TempFile::reset() noexcept {
    if (!name_.empty()) ::unlink(name_.c_str());
    unregister_name(slot_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    slot_ = -1;
    name_.clear();
}

std::filesystem::path TempFile::path() const { return name_; }

void TempFile::link_as(const std::filesystem::path& target) {
    if (fd_ < 0) throw PackageError(PackageRule::Usage, target.string(), "no temporary file to name");
    if (!name_.empty()) {
        if (::rename(name_.c_str(), target.c_str()) != 0)
            throw PackageError(PackageRule::Io, target.string(), "cannot rename the finished package into place (" + errno_text() + ")");
        unregister_name(slot_);
        slot_ = -1;
        name_.clear();
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    auto link_to = [&](const std::filesystem::path& name) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        // Without /proc, linking the descriptor itself needs a privilege, but try.
        if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
            return ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
        return false;
    };
    // A new name is made in one step; an existing file is replaced through a sibling name, since
    // a link cannot replace what is there.
    if (link_to(target)) return;
    if (errno != EEXIST)
        throw PackageError(PackageRule::Io, target.string(), "cannot give the finished package its name (" + errno_text() + ")");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path sibling = sibling_name(target);
        if (!link_to(sibling)) {
            if (errno == EEXIST) continue;
            throw PackageError(PackageRule::Io, target.string(), "cannot give the finished package its name (" + errno_text() + ")");
        }
        int slot = register_name(sibling.string());
        if (::rename(sibling.c_str(), target.c_str()) != 0) {
            std::string why = errno_text();
            ::unlink(sibling.c_str());
            unregister_name(slot);
            throw PackageError(PackageRule::Io, target.string(), "cannot rename the finished package into place (" + why + ")");
        }
        unregister_name(slot);
        return;
    }
    throw PackageError(PackageRule::Io, target.string(), "cannot give the finished package its name (no free name)");
}

}  // namespace xps
