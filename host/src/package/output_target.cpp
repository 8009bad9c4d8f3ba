#include "package/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "package/package_error.h"

namespace xps {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's ELOOP

/// The descriptor a name stands for: "/dev/stdout", "/dev/fd/N", "/proc/self/fd/N" and the
/// like, which a path walk must not take apart (their links are the kernel's, not names).
std::optional<int> descriptor_named(const std::string& name) {
    if (name == "/dev/stdin") return 0;
    if (name == "/dev/stdout") return 1;
    if (name == "/dev/stderr") return 2;
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"), std::string("/proc/thread-self/fd/"),
                                      "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
        if (!name.starts_with(folder)) continue;
        const std::string digits = name.substr(folder.size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoi(digits);
    }
    return std::nullopt;
}

struct Walked {
    std::filesystem::path path;  // every link followed; the name as given when none was met
    std::optional<int> descriptor;
    bool in_proc = false;  // the walk stopped at /proc, whose links are the kernel's to follow
};

/// Follows the symbolic links of every component of name as the kernel would with
/// fs.protected_symlinks set: a link in a sticky world-writable folder only when its owner is
/// the folder's owner or the caller.
Walked walk(const std::string& name) {
    if (auto fd = descriptor_named(name)) return {name, fd};
    std::deque<std::filesystem::path> rest;
    std::filesystem::path given = name;
    for (const auto& component : given.relative_path()) rest.push_back(component);
    std::error_code ec;
    std::filesystem::path resolved = given.is_absolute() ? std::filesystem::path("/") : std::filesystem::current_path(ec);
    if (ec) return {name, std::nullopt};
    bool linked = false;
    auto joined = [&](std::filesystem::path head) {
        for (const auto& component : rest) head /= component;
        return head;
    };
    for (int links = 0; !rest.empty();) {
        const std::filesystem::path component = rest.front();
        rest.pop_front();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        std::filesystem::path next = resolved / component;
        // The links of /proc name descriptors and processes, not files: the kernel's to follow.
        if (next == "/proc") {
            std::filesystem::path whole = joined(next);
            return {linked ? whole : given, descriptor_named(whole.string()), true};
        }
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0) return {linked ? joined(next) : given, std::nullopt};
        if (!S_ISLNK(st.st_mode)) {
            resolved = next;
            continue;
        }
        if (++links > kMaxLinks) throw PackageError(PackageRule::Io, name, "too many levels of symbolic links");
        struct stat folder;
        if (::lstat(resolved.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) &&
            st.st_uid != folder.st_uid && st.st_uid != ::geteuid())
            throw PackageError(PackageRule::Usage, "",
                               "'" + name + "' leads through the symbolic link " + next.string() + " of another user in the shared folder " +
                                   resolved.string() + ", which is not followed (a link there could name any file)");
        std::filesystem::path target = std::filesystem::read_symlink(next, ec);
        if (ec) throw PackageError(PackageRule::Io, name, "cannot read the symbolic link " + next.string() + " (" + ec.message() + ")");
        linked = true;
        if (target.is_absolute()) resolved = "/";
        const std::filesystem::path relative = target.relative_path();
        rest.insert(rest.begin(), relative.begin(), relative.end());
    }
    return {linked ? resolved : given, std::nullopt};
}

std::optional<std::string> descriptor_refusal(const std::string& output, int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return "OUTPUT '" + output + "' names descriptor " + std::to_string(fd) + ", which is not open";
    if ((flags & O_ACCMODE) == O_RDONLY)
        return "OUTPUT '" + output + "' names descriptor " + std::to_string(fd) + ", which is open only for reading";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> protected_link_refusal(const std::string& path) {
    try {
        walk(path);
    } catch (const PackageError& e) {
        if (e.rule() == PackageRule::Usage) return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> output_refusal(const std::string& output) {
    if (output.empty()) return "OUTPUT is an empty name";
    if (output == "-") return std::nullopt;
    if (output.back() == '/') return "OUTPUT '" + output + "' ends in '/': name the file to write";
    if (auto why = protected_link_refusal(output)) return "OUTPUT " + *why;
    Walked walked;
    try {
        walked = walk(output);
    } catch (const PackageError&) {
        return std::nullopt;  // the job reports it
    }
    if (walked.descriptor) return descriptor_refusal(output, *walked.descriptor);
    struct stat st;
    if (::stat(walked.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "OUTPUT '" + output + "' is a directory: name the file to write";
    return std::nullopt;
}

std::optional<std::string> read_only_output(const std::string& output) {
    if (output == "-") return std::nullopt;
    Walked walked;
    try {
        walked = walk(output);
    } catch (const PackageError&) {
        return std::nullopt;
    }
    struct stat st;
    if (walked.descriptor || ::stat(walked.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The mode decides for root too, who may write anything: as rm and the shell's noclobber
    // tell, a file without write permission is one its owner meant to keep.
    if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, walked.path.c_str(), W_OK, AT_EACCESS) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "OUTPUT '" + output + "' is read-only (mode " + mode + (((st.st_mode & 0222) == 0) ? "" : ", not writable by you") +
               "): --force replaces it";
    }
    return std::nullopt;
}

OutputTarget resolve_output(const std::string& output) {
    if (output == "-") return {OutputKind::Descriptor, {}, 1, 0};
    if (auto why = output_refusal(output)) throw PackageError(PackageRule::Usage, output, *why);
    Walked walked = walk(output);
    if (walked.descriptor) return {OutputKind::Descriptor, {}, *walked.descriptor, 0};
    struct stat st;
    // Whatever the name finally leads to decides: a link to a FIFO is written through.
    // Its last component was found to be no link: one put there since is not followed.
    if (::stat(walked.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return {OutputKind::WrittenThrough, walked.path, 1, walked.in_proc ? 0 : O_NOFOLLOW};
    return {OutputKind::File, walked.path, 1, 0};
}

}  // namespace xps
