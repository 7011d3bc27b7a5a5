#pragma once

#include "platform/file_identity.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace platform {

// An entry's status as a listing asked for it through the open folder: the
// attribute number (as AttributesOf gives it) and, links followed, what the
// entry leads to.
struct EntryStatus {
    int attributes = 0;
    FileIdentity id;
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

}  // namespace platform
