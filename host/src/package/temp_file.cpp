#include "package/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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

[[noreturn]] void throw_io(const std::string& part, const std::string& what) {
    const int error = errno;
    throw PackageError(PackageRule::Io, part, what + " (" + std::strerror(error) + ")", error);
}

std::string random_suffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        unsigned n = counter++ ^ static_cast<unsigned>(getpid()) << 8;
        for (auto& b : bytes) b = static_cast<unsigned char>(n >>= 3);
    }
    std::string s;
    // sizeof counts the terminating NUL, hence the minus one: 62 characters, and a byte of 255
    // picks index 7, 'h'.
    for (unsigned char b : bytes) s += kChars[b % (sizeof kChars - 1)];
    return s;
}

constexpr std::string_view kPrefix = ".xps-";
constexpr std::size_t kTagLength = 8;
constexpr std::size_t kSuffixLength = 6;

/// Eight hex digits for the space the process ids of this machine's boot and pid namespace
/// live in: a name with another tag was made where this process cannot tell whether its maker
/// lives (another host sharing the folder, a container).
const std::string& process_space_tag() {
    static const std::string tag = [] {
        std::string seed;
        if (std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, f)) seed += line;
            std::fclose(f);
        }
        char link[64] = {};
        if (ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1); n > 0) seed.append(link, static_cast<std::size_t>(n));
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0) seed += host;
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (unsigned char c : seed) hash = (hash ^ c) * 16777619u;
        char text[16];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
        return std::string(text);
    }();
    return tag;
}

/// ".xps-<tag>-<pid>-<random>": this tool's, and whose.
std::string fallback_name() {
    return std::string(kPrefix) + process_space_tag() + "-" + std::to_string(::getpid()) + "-" + random_suffix();
}

/// The process id in a fallback name made in this process space; nullopt for any other name.
std::optional<pid_t> maker_of(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    if (name.size() < kTagLength + 1 || name.substr(0, kTagLength) != process_space_tag() || name[kTagLength] != '-')
        return std::nullopt;
    name.remove_prefix(kTagLength + 1);
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != kSuffixLength) return std::nullopt;
    pid_t pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// A short name beside the target: the target's own name may already be as long as the file
// system allows.
std::filesystem::path sibling_name(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    return (dir.empty() ? std::filesystem::path(".") : dir) / fallback_name();
}

// A bare file name has an empty parent path, which open() would reject.
std::filesystem::path directory_or_dot(const std::filesystem::path& directory) {
    return directory.empty() ? std::filesystem::path(".") : directory;
}

/// Once per folder and process: what earlier runs that were killed left there.
void sweep_once(const std::filesystem::path& directory) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    std::lock_guard<std::mutex> lock(mutex);
    if (swept.insert(directory.string()).second) remove_stale_temporaries(directory);
}

}  // namespace

void remove_named_temporaries() noexcept {
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_state[i].load() == 2) ::unlink(g_path[i]);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& directory) noexcept {
    DIR* folder = ::opendir(directory_or_dot(directory).c_str());
    if (!folder) return 0;
    std::size_t removed = 0;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        const std::optional<pid_t> maker = maker_of(entry->d_name);
        // Only a maker that is gone: a live one (or one this process cannot signal) is at work.
        if (!maker || *maker == self || ::kill(*maker, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(folder);
    return removed;
}

TempFile TempFile::create(const std::filesystem::path& directory, mode_t mode) {
    sweep_once(directory_or_dot(directory));
#ifdef O_TMPFILE
    int fd = ::open(directory_or_dot(directory).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) {
        TempFile file;
        file.fd_ = fd;
        return file;
    }
    // Only a file system without unnamed files gets a named one; any other failure is real.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw_io(directory.string(), "cannot create a temporary file");
#endif
    return create_named(directory, mode);
}

TempFile TempFile::create_anonymous(const std::filesystem::path& directory) {
    TempFile file = create(directory, 0600);
    if (file.named()) {
        ::unlink(file.name_.c_str());
        // The open descriptor keeps the data alive after the unlink. Slot and name are cleared
        // here so that reset() neither unlinks again nor frees a slot that someone else has taken
        // since.
        unregister_name(file.slot_);
        file.slot_ = -1;
        file.name_.clear();
    }
    return file;
}

TempFile TempFile::create_named(const std::filesystem::path& directory, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path name = directory_or_dot(directory) / fallback_name();
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) throw_io(directory.string(), "cannot create a temporary file");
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
    // A moved-from string may keep its text, and the source's destructor would then unlink the
    // file that now belongs here.
    other.name_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // Closes and removes the file held so far before taking over the other.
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

// Works on an empty object too, since name, slot and descriptor are tested separately, and leaves
// the object empty, so it can run again.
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
        if (::rename(name_.c_str(), target.c_str()) != 0) throw_io(target.string(), "cannot rename the finished package into place");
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
    if (errno != EEXIST) throw_io(target.string(), "cannot give the finished package its name");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path sibling = sibling_name(target);
        if (!link_to(sibling)) {
            if (errno == EEXIST) continue;
            throw_io(target.string(), "cannot give the finished package its name");
        }
        int slot = register_name(sibling.string());
        if (::rename(sibling.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(sibling.c_str());
            unregister_name(slot);
            errno = error;
            throw_io(target.string(), "cannot rename the finished package into place");
        }
        unregister_name(slot);
        return;
    }
    throw PackageError(PackageRule::Io, target.string(), "cannot give the finished package its name (no free name)");
}

}  // namespace xps
