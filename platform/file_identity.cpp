/*
 * Derives a file's identity (device and inode) and its version (identity, size, and modification
 * and change times in nanoseconds) from a link-following stat. It also checks whether a path's
 * last name appears verbatim in its folder's listing. Paths pass through SystemPath, so a path
 * that holds a NUL reports none or false.
 */
#include "platform/file_identity.h"

#include "platform/file_descriptor.h"
#include "platform/file_name.h"

#include <dirent.h>

namespace platform {

namespace {

std::int64_t NanosecondsOf(const timespec& time) {
    // For example, tv_sec 2 and tv_nsec 5 give 2000000005.
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// The status of what the path leads to, links followed.
std::optional<struct stat> StatusOf(const QString& path) {
    const QByteArray native = SystemPath(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentityOf(const QString& path) {
    if (const std::optional<struct stat> info = StatusOf(path)) {
        return IdentityOf(*info);
    }
    return std::nullopt;
}

std::optional<FileVersion> FileVersionOf(const QString& path) {
    const std::optional<struct stat> info = StatusOf(path);
    if (!info) {
        return std::nullopt;
    }
    return FileVersion{IdentityOf(*info), info->st_size, NanosecondsOf(info->st_mtim),
                       NanosecondsOf(info->st_ctim)};
}

bool LeadsThroughOtherSpelling(const QString& path) {
    const QByteArray native = SystemPath(path);
    struct stat info {};
    // lstat requires the final name itself to exist without following it; when the path cannot be
    // examined, the answer is false.
    if (native.isEmpty() || ::lstat(native.constData(), &info) != 0) {
        return false;
    }
    const qsizetype slash = native.lastIndexOf('/');
    // With no slash the folder is "." and the whole path is the name; "/x" gives "/", and "a/b"
    // gives "a".
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : native.left(slash);
    const QByteArray name = native.mid(slash + 1);
    const FolderHandle dir(::opendir(folder.constData()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // Only an exact byte match counts as the same spelling; a folder that cannot be listed has
        // already returned false.
        if (name == entry->d_name) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
