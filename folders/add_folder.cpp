#include "folders/add_folder.h"

#include "app/error_report.h"
#include "app/path_helpers.h"
#include "platform/dialogs.h"
#include "platform/file_name.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <vector>

namespace folders {

namespace {

const QString kWalkTag = QStringLiteral("Dunmoral2021/08/31.AddFolder.GetSubDirectories2016");

// Hidden system folders, and the same behind a link, are not entered.
constexpr int kHiddenSystemFolder = 22;
constexpr int kHiddenSystemAlias = 1046;
constexpr int kHiddenArchiveFile = 34;

// On a large tree, asking the event loop at every folder costs more than the
// walk's own work; asking every 10 ms keeps the window answering all the same.
constexpr qint64 kEventSliceMs = 10;

bool IsShorterThanPathLimit(const QString& path) {
    return platform::EncodeFileName(path).size() < PATH_MAX;
}

// A folder of the walk. A folder that a listing found carries the status the
// listing asked for it, which answers every later question about it; a start
// folder has none and is asked about by its path.
struct WalkFolder {
    QString path;
    std::optional<platform::EntryStatus> status;
};

bool IsFolder(const WalkFolder& folder) {
    return folder.status || app::IsFolder(folder.path).value_or(false);
}

bool MayBeEntered(const WalkFolder& folder) {
    const int attributes =
        folder.status ? folder.status->attributes : platform::AttributesOf(folder.path).value_or(0);
    return (attributes != kHiddenSystemFolder && attributes != kHiddenSystemAlias) ||
           platform::IsRootFolder(folder.path);
}

bool IsPseudoFileSystem(const WalkFolder& folder) {
    return folder.status ? platform::IsPseudoFileSystem(folder.path, folder.status->id)
                         : platform::IsPseudoFileSystem(folder.path);
}

std::optional<platform::FolderId> FolderIdOf(const WalkFolder& folder) {
    return folder.status ? folder.status->id : platform::FolderIdOf(folder.path);
}

bool IsAcceptableName(const QString& name) {
    return IsShorterThanPathLimit(name) && !HasUnsafeChar(name) &&
           !name.contains(QLatin1Char('?')) && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

void RemoveFirstEqual(std::vector<WalkFolder>& folders, const QString& folder) {
    const auto at = std::find_if(folders.begin(), folders.end(),
                                 [&](const WalkFolder& f) { return f.path == folder; });
    if (at != folders.end()) {
        folders.erase(at);
    }
}

// One walk over a tree: every folder is entered at most once, whichever
// links lead to it, so that links to a sibling, a loop of links or a link
// back up the tree can neither list a folder twice nor keep the walk going.
class TreeWalk {
public:
    TreeWalk(platform::Dialogs& dialogs, QWidget* owner, const std::function<bool()>& stop)
        : dialogs_(dialogs), owner_(owner), stop_(stop) {}

    // The start folders and every folder above them count as entered: a link
    // from below to one of those would walk the same folders again.
    void startAt(const QStringList& folders) {
        for (const QString& folder : folders) {
            QString path = folder;
            while (!path.isEmpty()) {
                if (const auto id = platform::FolderIdOf(path)) {
                    entered_.insert(*id);
                }
                path = path.size() > 1 ? app::GetFolderPart(path.chopped(1)) : QString();
            }
        }
    }

    // True for a folder that no path walked so far has led to. Folders the
    // walk will not enter (hidden system ones) are not recorded, so that the
    // same folder under its own name still is.
    bool isFirstVisit(const WalkFolder& folder) {
        if (!MayBeEntered(folder)) {
            return true;
        }
        const auto id = FolderIdOf(folder);
        return !id || entered_.insert(*id).second;
    }

    // Lets the window process its events, the first time and then once a
    // slice of time has passed; false once the window has closed or the
    // caller wants no more, when the walk ends as soon as it can.
    bool letEventsThrough(app::ErrorTrap& t, int line) {
        if (!sinceEvents_.isValid() || sinceEvents_.hasExpired(kEventSliceMs)) {
            t.step(line, [] { QCoreApplication::processEvents(); });
            sinceEvents_.start();
        }
        return !(stop_ && stop_());
    }

    void extend(std::vector<WalkFolder>& folders, bool recurse);

private:
    platform::Dialogs& dialogs_;
    QWidget* owner_;
    const std::function<bool()>& stop_;
    std::set<platform::FolderId> entered_;
    QElapsedTimer sinceEvents_;
};

void TreeWalk::extend(std::vector<WalkFolder>& folders, bool recurse) {
    app::ErrorTrap t(dialogs_, owner_, kWalkTag);
    std::vector<WalkFolder> found;  // 104
    const std::vector<WalkFolder> level = folders;
    for (const WalkFolder& folder : level) {  // 106
        if (!t.test(108, [&] { return IsFolder(folder); }) ||
            !t.test(110, [&] { return IsShorterThanPathLimit(folder.path); })) {
            continue;
        }
        if (!letEventsThrough(t, 114)) {
            return;
        }
        if (!t.test(116, [&] { return MayBeEntered(folder) && !IsPseudoFileSystem(folder); })) {
            continue;
        }
        const platform::FolderListing listing = platform::ListSubFolders(folder.path);  // 118
        for (qsizetype i = 0; i < listing.names.size(); ++i) {
            if (!letEventsThrough(t, 120)) {
                return;
            }
            const QString& name = listing.names.at(i);
            WalkFolder sub{folder.path + name + QLatin1Char('/'), listing.statuses.at(i)};
            if (t.test(124, [&] {
                    return IsAcceptableName(name) && !IsPseudoFileSystem(sub) && isFirstVisit(sub);
                })) {
                t.step(132, [&] { found.push_back(std::move(sub)); });
            }
        }
        // The sub-folders read before a failure stay found; a folder that
        // could not be read leaves the list.
        if (listing.error == platform::error_number::kPermissionDenied ||
            listing.error == platform::error_number::kPathNotFound) {
            t.step(148, [&] { RemoveFirstEqual(folders, folder.path); });
        }
    }
    if (recurse && !found.empty()) {
        t.step(150, [&] { extend(found, true); });
    }
    for (const WalkFolder& sub : found) {  // 152
        if (!t.test(154, [&] { return IsFolder(sub); })) {
            continue;
        }
        if (!letEventsThrough(t, 156)) {
            return;
        }
        if (t.test(158, [&] { return MayBeEntered(sub); })) {
            t.step(160, [&] { folders.push_back(sub); });
        }
    }
}

}  // namespace

QString PickFolder(platform::Dialogs& dialogs, QWidget* owner, const QString& prompt,
                   const QString& initialFolder) {
    return dialogs.pickFolder(owner, prompt, initialFolder);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, platform::Dialogs& dialogs,
                           QWidget* owner, const std::function<bool()>& stop) {
    TreeWalk walk(dialogs, owner, stop);
    walk.startAt(folders);
    std::vector<WalkFolder> walked;
    walked.reserve(static_cast<std::size_t>(folders.size()));
    for (const QString& folder : folders) {
        walked.push_back({folder, std::nullopt});
    }
    walk.extend(walked, recurse);
    folders.clear();
    folders.reserve(static_cast<qsizetype>(walked.size()));
    for (WalkFolder& folder : walked) {
        folders.append(std::move(folder.path));
    }
}

bool HasUnsafeChar(const QString& name) {
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?' ||
            c == QChar::ReplacementCharacter || platform::IsEscapedByte(code)) {
            return true;
        }
    }
    return false;
}

FileNameArray ListFilesInFolder(const QString& folder, const QString& pattern) {
    // A listing that fails gives the names it read before, perhaps none.
    return FileNameArray::OfListing(platform::ListMatchingFiles(folder, pattern));
}

bool IsExistingFile(const QString& path) {
    return platform::IsExistingFile(path);
}

namespace {

// An existing file that is not exactly hidden and archive (34). A listing of
// files saw each name as an existing file, and where it asked for a status
// that status holds the attributes; the probe asks the rest.
bool IsFileToAdd(const FileNameArray& names, int index, const platform::FolderProbe& probe) {
    const QString name = names.at(index);
    if (!name.startsWith(QLatin1Char('.'))) {
        return names.listedAsFiles() || probe.isExistingFile(name);
    }
    const std::optional<platform::EntryStatus> listed = names.statusAt(index);
    const std::optional<int> attributes =
        listed ? std::optional<int>(listed->attributes) : probe.attributesOf(name);
    return attributes && (*attributes & platform::attribute::kArchive) != 0 &&
           *attributes != kHiddenArchiveFile;
}

}  // namespace

QStringList FilesToAdd(const QString& folder, const FileNameArray& names) {
    const platform::FolderProbe probe(folder);
    // A name holds no "/": only the folder's part of a path can hold doubled
    // separators, so that part is made single once for all its files.
    const QString prefix = app::CollapseBackslashes(folder + QLatin1Char('/'));
    QStringList paths;
    paths.reserve(names.upperBound());
    for (int i = 1; i <= names.upperBound(); ++i) {
        if (!names.at(i).startsWith(QLatin1Char('~')) && IsFileToAdd(names, i, probe)) {
            paths.append(prefix + names.at(i));
        }
    }
    return paths;
}

}  // namespace folders
