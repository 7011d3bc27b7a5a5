#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

#include <sys/stat.h>

namespace platform {

// Which file or folder on which device: the same for every name that leads to
// it (hard links, symbolic links, other letter case on a case-insensitive
// mount).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what a status call found.
FileIdentity IdentityOf(const struct stat& info);

// The identity of what a path leads to, links followed; none when it cannot be
// read.
std::optional<FileIdentity> IdentityOf(const QString& path);

// What a file holds as of a moment: any write, truncation or replacement of the
// file changes it.
struct FileVersion {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileVersion&) const = default;
};

// The version of the file a path leads to, links followed; none when it cannot
// be read.
std::optional<FileVersion> FileVersionOf(const QString& path);

// Whether the path leads to a file only through a name of another spelling:
// it can be opened, yet its folder holds no entry of exactly its name, as on a
// file system that ignores letter case. Some of those (exFAT through FUSE)
// give each spelling an inode number of its own, so the file's identity does
// not tell.
bool LeadsThroughOtherSpelling(const QString& path);

}  // namespace platform
