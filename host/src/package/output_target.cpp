#include "package/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "package/package_error.h"

namespace xps {

std::optional<std::string> output_refusal(const std::string& output) {
    if (output.empty()) return "OUTPUT is an empty name";
    if (output == "-") return std::nullopt;
    if (output.back() == '/') return "OUTPUT '" + output + "' ends in '/': name the file to write";
    struct stat st;
    if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "OUTPUT '" + output + "' is a directory: name the file to write";
    return std::nullopt;
}

OutputTarget resolve_output(const std::string& output) {
    if (auto why = output_refusal(output)) throw PackageError(PackageRule::Usage, output, *why);
    if (output == "-") return {OutputKind::StandardOutput, {}};
    struct stat st;
    // Whatever a name finally leads to (a link to a FIFO, /proc/self/fd/1 on a pipe) decides.
    if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {OutputKind::WrittenThrough, output};
    // A regular file or a new name: follow the links ourselves, since a dangling one names the
    // file to create.
    std::filesystem::path path = output;
    for (int depth = 0; depth < 40; ++depth) {
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {OutputKind::File, path};
        std::error_code ec;
        std::filesystem::path link = std::filesystem::read_symlink(path, ec);
        if (ec) throw PackageError(PackageRule::Io, output, "cannot read the symbolic link " + path.string() + " (" + ec.message() + ")");
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    throw PackageError(PackageRule::Io, output, "too many levels of symbolic links");
}

}  // namespace xps
