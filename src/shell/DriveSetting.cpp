/*
 * Turns the user's Drive setting into a path and tells why a path cannot be the drive. DrivePath
 * expands "~" against HOME or joins a relative setting to the program directory; DriveProblem
 * stats the path and judges it by its file type, opening devices to ask the CD layer whether they
 * are drives.
 */
#include "shell/DriveSetting.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/PosixFile.h"

namespace tavr {

std::string DrivePath(const std::string& setting, const std::filesystem::path& programDir,
                      const char* home) {
    // Empty and absolute settings are returned as written, without normalising.
    if (setting.empty() || setting.front() == '/') return setting;
    std::filesystem::path path;
    // Only an absolute HOME is used. "~/cd.cue" with HOME "/home/u": "/cd.cue" becomes "./cd.cue",
    // joined gives "/home/u/./cd.cue", normalised "/home/u/cd.cue". "~user" goes to the program
    // directory.
    if (home != nullptr && *home == '/' && (setting == "~" || setting.starts_with("~/")))
        path = std::filesystem::path(home) / setting.substr(1).insert(0, ".");
    else
        path = programDir / setting;
    std::string normal = path.lexically_normal().string();
    // "~" alone normalises to "/home/u/", so the trailing slash is dropped; the size test keeps a
    // bare "/".
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

std::string DrivePath(const std::string& setting, const std::filesystem::path& programDir) {
    return DrivePath(setting, programDir, std::getenv("HOME"));
}

namespace {

std::string Because(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

}  // namespace

std::string DriveProblem(const std::string& path) {
    if (path.empty()) return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // errno is kept before building the text, since later calls may change it.
        const int error = errno;
        return Because(error == ENOENT || error == ENOTDIR ? "does not exist" : "cannot be reached",
                       error);
    }
    if (S_ISDIR(st.st_mode)) return "is a directory, not a CD drive or a disc image";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        // Without O_NONBLOCK a drive without a disc refuses the open, which is no fault here.
        UniqueFd fd = UniqueFd::Open(path, O_RDONLY | O_NONBLOCK);
        if (!fd) return Because("cannot be opened", errno);
        // The capability ioctl fails on devices that are not CD drives, such as a hard disk.
        if (::ioctl(fd.Get(), CDROM_GET_CAPABILITY, 0) < 0) return "is not a CD drive";
        return {};
    }
    if (!S_ISREG(st.st_mode)) return "is not a CD drive or a disc image";
    // A regular file is only tested for reading; its contents are not examined.
    if (::access(path.c_str(), R_OK) != 0) return Because("cannot be read", errno);
    return {};
}

}  // namespace tavr
