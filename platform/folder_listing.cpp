#include "platform/folder_listing.h"

#include "platform/file_attributes.h"
#include "platform/file_descriptor.h"
#include "platform/file_name.h"
#include "platform/name_order.h"
#include "platform/runtime_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// The status of an entry through its open folder, for the listing's type of
// the entry (DT_UNKNOWN where the file system gives none): one call, two only
// for a link that the listing could not show as one. None for an entry that
// is gone, and for a link that leads nowhere.
std::optional<EntryStatus> StatusAt(int dirFd, const char* name, unsigned char type) {
    struct stat info {};
    bool link = type == DT_LNK;
    if (type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        link = S_ISLNK(info.st_mode);
    }
    if ((type != DT_UNKNOWN || link) && ::fstatat(dirFd, name, &info, 0) != 0) {
        return std::nullopt;
    }
    return EntryStatus{AttributesFrom(info, link, name[0] == '.'), IdentityOf(info)};
}

bool IsFolderStatus(const EntryStatus& status) {
    return (status.attributes & attribute::kDirectory) != 0;
}

bool IsFileStatus(const EntryStatus& status) {
    return (status.attributes & attribute::kArchive) != 0;
}

// Entry types the listing gives that are neither a file nor a folder, nor
// may lead to one: pipes, sockets and devices.
bool IsOtherType(unsigned char type) {
    return type != DT_REG && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN;
}

// How a reading of a folder ended: the system's error number, 0 when it read
// to the end, and whether the pace ended it.
struct ReadEnd {
    int systemError = 0;
    bool stopped = false;
};

// Names between two questions to the pace: little time on any machine.
constexpr int kNamesPerPace = 256;

// Hands take every entry of the folder but "." and "..", with the open
// folder's descriptor.
template <typename Take>
ReadEnd ReadEntries(const QString& folder, const ListingPace& pace, Take take) {
    QByteArray native = SystemPath(folder);
    while (native.size() > 1 && native.endsWith('/')) {
        native.chop(1);
    }
    const FolderHandle dir(::opendir(native.constData()));
    if (!dir) {
        return {errno, false};
    }
    const int dirFd = ::dirfd(dir.get());
    // A folder that may be read but not searched names entries none of which
    // can be opened, or even found to exist: it counts as one that cannot be read.
    struct stat searched {};
    if (::fstatat(dirFd, ".", &searched, 0) != 0) {
        return {errno, false};
    }
    int sincePace = 0;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            take(dirFd, *entry);
        }
        if (pace && ++sincePace == kNamesPerPace) {
            sincePace = 0;
            if (!pace()) {
                return {0, true};
            }
        }
        errno = 0;
    }
    // A listing that breaks off still tells what it read up to there.
    return {errno, false};
}

struct ListedEntry {
    QString name;
    std::optional<EntryStatus> status;
};

bool NameLess(const ListedEntry& a, const ListedEntry& b) {
    return NaturalLess(a.name, b.name);
}

// Puts the entries in the desktop's order in runs of a few hundred, then
// merges the runs pairwise, asking the pace between runs and every few
// hundred entries merged. False when the pace ended it.
bool SortPaced(std::vector<ListedEntry>& entries, const ListingPace& pace) {
    if (!pace) {
        std::sort(entries.begin(), entries.end(), NameLess);
        return true;
    }
    const std::size_t size = entries.size();
    const std::size_t run = kNamesPerPace;
    for (std::size_t first = 0; first < size; first += run) {
        const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, begin + static_cast<std::ptrdiff_t>(std::min(run, size - first)),
                  NameLess);
        if (!pace()) {
            return false;
        }
    }
    std::vector<ListedEntry> merged(size);
    for (std::size_t width = run; width < size; width *= 2) {
        std::size_t out = 0;
        for (std::size_t left = 0; left < size; left += 2 * width) {
            const std::size_t middle = std::min(left + width, size);
            const std::size_t end = std::min(left + 2 * width, size);
            std::size_t i = left;
            std::size_t j = middle;
            while (i < middle || j < end) {
                const bool right = j < end && (i == middle || NameLess(entries[j], entries[i]));
                merged[out++] = std::move(entries[right ? j++ : i++]);
                if (out % run == 0 && !pace()) {
                    return false;
                }
            }
        }
        entries.swap(merged);
    }
    return true;
}

FolderListing SortedListing(std::vector<ListedEntry> entries, const ReadEnd& read,
                            const ListingPace& pace) {
    FolderListing listing;
    if (read.stopped || !SortPaced(entries, pace)) {
        listing.stopped = true;
        return listing;
    }
    listing.systemError = read.systemError;
    listing.error = read.systemError != 0 ? ErrorNumberOfSystemError(read.systemError) : 0;
    listing.names.reserve(static_cast<qsizetype>(entries.size()));
    listing.statuses.reserve(static_cast<qsizetype>(entries.size()));
    for (ListedEntry& entry : entries) {
        listing.names.append(std::move(entry.name));
        listing.statuses.append(entry.status);
    }
    return listing;
}

}  // namespace

FolderListing ListMatchingFiles(const QString& folder, const QString& pattern,
                                const ListingPace& pace) {
    const bool everything = pattern == QStringLiteral("*.*") || pattern == QStringLiteral("*");
    std::vector<ListedEntry> files;
    const ReadEnd read = ReadEntries(folder, pace, [&](int dirFd, const dirent& entry) {
        if (entry.d_type == DT_DIR || IsOtherType(entry.d_type)) {
            return;
        }
        ListedEntry file{DecodeFileName(entry.d_name), std::nullopt};
        if (!everything && !MatchesWildcard(file.name, pattern)) {
            return;
        }
        // The name is asked about only once it matches: most of a folder
        // does not, where the file system gives no types.
        if (entry.d_type != DT_REG) {
            file.status = StatusAt(dirFd, entry.d_name, entry.d_type);
            if (!file.status || !IsFileStatus(*file.status)) {
                return;
            }
        }
        files.push_back(std::move(file));
    });
    return SortedListing(std::move(files), read, pace);
}

FolderListing ListSubFolders(const QString& folder, const ListingPace& pace) {
    std::vector<ListedEntry> folders;
    QList<std::pair<QString, int>> unsearchable;
    const ReadEnd read = ReadEntries(folder, pace, [&](int dirFd, const dirent& entry) {
        if (entry.d_type == DT_REG || IsOtherType(entry.d_type)) {
            return;
        }
        std::optional<EntryStatus> status = StatusAt(dirFd, entry.d_name, entry.d_type);
        if (status && IsFolderStatus(*status)) {
            folders.push_back({DecodeFileName(entry.d_name), status});
        } else if (!status && entry.d_type == DT_DIR && errno != ENOENT) {
            const int error = errno;
            unsearchable.append({DecodeFileName(entry.d_name), error});
        }
    });
    FolderListing listing = SortedListing(std::move(folders), read, pace);
    listing.unsearchable = std::move(unsearchable);
    return listing;
}

}  // namespace platform
