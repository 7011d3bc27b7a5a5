#pragma once

#include "platform/file_descriptor.h"

#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace platform {

// File attributes as the program knows them.
namespace attribute {
inline constexpr int kReadOnly = 1;
inline constexpr int kHidden = 2;
inline constexpr int kSystem = 4;
inline constexpr int kDirectory = 16;
inline constexpr int kArchive = 32;
inline constexpr int kAlias = 1024;
}  // namespace attribute

// The attribute number of a path: directory 16; read-only 1 when the owner may
// not write; hidden 2 for a name starting with "."; system 4 on hidden folders
// (the dot-folders hold what other systems mark hidden and system); archive 32
// on every regular file; alias 1024 for a symbolic link. Links are followed for
// everything but the alias bit. None when the path cannot be read.
std::optional<int> AttributesOf(const QString& path);

// An existing regular file, links followed; the file is never opened, so a
// FIFO does not block.
bool IsExistingFile(const QString& path);

// Asks about the entries of one folder through a handle of the folder, which
// spares the system looking up the whole path again for every name. The
// folder is opened at the first question: one whose listing told everything
// is not opened again.
class FolderProbe {
public:
    explicit FolderProbe(QString folder) : folder_(std::move(folder)) {}

    // As IsExistingFile and AttributesOf, for a name in the folder.
    bool isExistingFile(const QString& name) const;
    std::optional<int> attributesOf(const QString& name) const;

private:
    int descriptor() const;

    QString folder_;
    mutable std::optional<FileDescriptor> fd_;
};

// True when the folder is the root of the file system.
bool IsRootFolder(const QString& path);

// A folder as the file system knows it, whichever path or link leads to it.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FolderId&) const = default;
};

// An entry's status as a listing asked for it through the open folder: the
// attribute number (as AttributesOf gives it) and, links followed, what the
// entry leads to.
struct EntryStatus {
    int attributes = 0;
    FolderId id;
};

// One folder's listing: the names read, in the desktop's order (natural: 2
// before 10, ignoring case), and the reason when the listing stopped early:
// 70 (permission denied), 76 (path not found) or 75 (any other failure). The
// names read before a failure are kept.
struct FolderListing {
    QStringList names;
    // One a name, in the same order. An entry's type comes from the folder's
    // own listing where the file system gives it; the status is asked (once;
    // twice for a link on a file system that does not tell an entry's type)
    // for links, for entries of no given type, and for every sub-folder, whose
    // identity the walk needs. None for a file whose type the listing gave.
    QList<std::optional<EntryStatus>> statuses;
    int error = 0;
    // The system's error number behind the error.
    int systemError = 0;
    // Sub-folders that the listing named but could not ask about (a mount
    // point the user may not enter), each with the system's error number. A
    // folder that may be read but not searched is one that cannot be read.
    QList<std::pair<QString, int>> unsearchable;
    // True when the pace ended the listing; it then holds nothing.
    bool stopped = false;
};

// Asked every few hundred names while a listing reads and orders them; false
// ends the listing. A folder of a million names takes seconds to list.
using ListingPace = std::function<bool()>;

// The names of a folder's files (never folders) whose names match the wildcard
// pattern ("*" and "?", letter case ignored; "*.*" matches every name).
FolderListing ListMatchingFiles(const QString& folder, const QString& pattern,
                                const ListingPace& pace = {});

// The names of a folder's sub-folders, links to folders included.
FolderListing ListSubFolders(const QString& folder, const ListingPace& pace = {});

// True when the wildcard pattern matches the name, ignoring letter case.
bool MatchesWildcard(QStringView name, QStringView pattern);

// The desktop's order of names, a strict weak ordering for any text: runs of
// the digits 0 to 9 compare as numbers, by value; every other character
// compares by its case-folded code, a number standing where the digits do;
// names alike in all that go by their exact text.
bool NaturalLess(const QString& a, const QString& b);

// Qt's file dialogs decode names as UTF-8, which turns bytes that are not
// UTF-8 into replacement marks for good. This finds the entry such a path
// meant: each part that does not exist as given is looked up among its
// folder's names decoded the same way, and a single match gives its bytes.
// Any other path comes back as it is.
QString PathFromQtDialog(const QString& path);

// The folder a path leads to, links followed; none when it cannot be read.
std::optional<FolderId> FolderIdOf(const QString& folder);

// The path with every link in it followed, as realpath(3) gives it; none when
// it cannot be resolved.
std::optional<QString> ResolvedPath(const QString& path);

// True when the folder lies on a file system the kernel makes up from its own
// state (proc, sysfs, devtmpfs, cgroup, debugfs, ...): its entries are nobody's
// files, some never end, and walking them can take forever.
bool IsPseudoFileSystem(const QString& folder);

// The same for a folder whose identity a listing gave: the system is asked
// only about a device not met before.
bool IsPseudoFileSystem(const QString& folder, const FolderId& id);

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

// Whether the path leads to a file only through a name of another spelling:
// it can be opened, yet its folder holds no entry of exactly its name, as on a
// file system that ignores letter case. Some of those (exFAT through FUSE)
// give each spelling an inode number of its own, so the file's identity does
// not tell.
bool LeadsThroughOtherSpelling(const QString& path);

}  // namespace platform
