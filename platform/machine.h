#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The cores this process may use: its CPU affinity (taskset, cpusets), or
// fewer where its control group's CPU quota allows fewer; at least 1.
int UsableCores();

// What a file holds as of a moment: any write, truncation or replacement of the
// file changes it.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileVersion&) const = default;
};

// The version of the file a path leads to, links followed; none when it cannot
// be read.
std::optional<FileVersion> FileVersionOf(const QString& path);

}  // namespace platform
