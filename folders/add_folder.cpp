#include "folders/add_folder.h"

#include "app/error_report.h"
#include "app/path_helpers.h"
#include "folders/event_points.h"
#include "platform/code_page.h"
#include "platform/dialogs.h"
#include "platform/file_name.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

std::optional<platform::FileIdentity> FolderIdOf(const WalkFolder& folder) {
    return folder.status ? folder.status->id : platform::IdentityOf(folder.path);
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the walk refuses a folder's name; none for a name it takes.
std::optional<QString> RefusalOfName(const QString& name) {
    if (!IsShorterThanPathLimit(name)) {
        return SystemReason(ENAMETOOLONG);
    }
    if (name.contains(QLatin1Char('?'))) {
        return QStringLiteral("its name holds \"?\"");
    }
    if (HasUnsafeChar(name)) {
        return QStringLiteral("its name holds a control character");
    }
    return std::nullopt;
}

// A folder as a report names it: without the trailing "/" of the walk's list.
QString Named(const QString& folder) {
    return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}

void RemoveFirstEqual(std::vector<WalkFolder>& folders, const QString& folder) {
    const auto at = std::find_if(folders.begin(), folders.end(),
                                 [&](const WalkFolder& f) { return f.path == folder; });
    if (at != folders.end()) {
        folders.erase(at);
    }
}

// True when both are known and the first is the second or a folder below it.
bool LiesWithin(const std::optional<QString>& path, const std::optional<QString>& folder) {
    if (!path || !folder) {
        return false;
    }
    const QString within =
        folder->endsWith(QLatin1Char('/')) ? *folder : *folder + QLatin1Char('/');
    return *path == *folder || path->startsWith(within);
}

// One walk over a tree: every folder is entered at most once, whichever
// links lead to it, so that links to a sibling, a loop of links or a link
// back up the tree can neither list a folder twice nor keep the walk going.
class TreeWalk {
public:
    TreeWalk(app::ErrorReports& reports, const std::function<bool()>& stop,
             const FolderLeftOut& leftOut)
        : reports_(reports), events_(stop), leftOut_(leftOut) {}

    // The start folders and the folders above them count as entered: a link
    // from below to one of those would walk the same folders again, and what
    // lies beside them. Above means above the folder the path leads to as
    // well as above the path as written, and only up to where a path passes
    // through the start folder itself: when R/C/link leads back to R (or R is
    // mounted again at R/C/bind), R/C lies below the start and must be walked.
    void startAt(const QStringList& folders) {
        for (const QString& folder : folders) {
            const std::optional<platform::FileIdentity> start = platform::IdentityOf(folder);
            if (!start) {
                continue;
            }
            entered_.insert(*start);
            const std::optional<QString> resolved = platform::ResolvedPath(folder);
            markAbove(folder, *start, resolved);
            if (resolved) {
                markAbove(*resolved, *start, resolved);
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

    // Lets the window process its events now and then; false once the window
    // has closed or the caller wants no more, when the walk ends as soon as
    // it can.
    bool letEventsThrough(app::ErrorTrap& t, int line) { return events_.pass(t, line); }

    void extend(std::vector<WalkFolder>& folders, bool recurse);

private:
    // The folders above the path, from the root down to the first that is
    // the start folder itself or, through a link, lies within it (a path
    // typed as X/lc/link with X/lc leading to R/C and link to R).
    void markAbove(const QString& path, const platform::FileIdentity& start,
                   const std::optional<QString>& resolvedStart) {
        QStringList above;
        for (QString parent = app::GetFolderPart(Named(path)); !parent.isEmpty();
             parent = parent.size() > 1 ? app::GetFolderPart(parent.chopped(1)) : QString()) {
            above.prepend(parent);
        }
        for (const QString& parent : above) {
            const std::optional<platform::FileIdentity> id = platform::IdentityOf(parent);
            if (id == start || LiesWithin(platform::ResolvedPath(parent), resolvedStart)) {
                return;
            }
            if (id) {
                entered_.insert(*id);
            }
        }
    }

    void leaveOut(const QString& folder, const QString& reason) const {
        if (leftOut_) {
            leftOut_(Named(folder), reason);
        }
    }

    app::ErrorReports& reports_;
    EventPoints events_;
    const FolderLeftOut& leftOut_;
    std::set<platform::FileIdentity> entered_;
};

void TreeWalk::extend(std::vector<WalkFolder>& folders, bool recurse) {
    app::ErrorTrap t(reports_, kWalkTag);
    std::vector<WalkFolder> found;  // 104
    const std::vector<WalkFolder> level = folders;
    const platform::ListingPace pace = [this] { return events_.pass(); };
    for (const WalkFolder& folder : level) {  // 106
        if (!t.test(108, [&] { return IsFolder(folder); })) {
            continue;
        }
        if (!t.test(110, [&] { return IsShorterThanPathLimit(folder.path); })) {
            if (MayBeEntered(folder)) {
                leaveOut(folder.path, SystemReason(ENAMETOOLONG));
            }
            continue;
        }
        if (!letEventsThrough(t, 114)) {
            return;
        }
        if (!t.test(116, [&] { return MayBeEntered(folder) && !IsPseudoFileSystem(folder); })) {
            continue;
        }
        const platform::FolderListing listing = platform::ListSubFolders(folder.path, pace);  // 118
        if (listing.stopped) {
            return;
        }
        for (qsizetype i = 0; i < listing.names.size(); ++i) {
            if (!letEventsThrough(t, 120)) {
                return;
            }
            const QString& name = listing.names.at(i);
            WalkFolder sub{folder.path + name + QLatin1Char('/'), listing.statuses.at(i)};
            if (t.test(124, [&] {
                    if (const std::optional<QString> refusal = RefusalOfName(name)) {
                        if (MayBeEntered(sub)) {
                            leaveOut(sub.path, *refusal);
                        }
                        return false;
                    }
                    return !IsPseudoFileSystem(sub) && isFirstVisit(sub);
                })) {
                t.step(132, [&] { found.push_back(std::move(sub)); });
            }
        }
        for (const auto& [name, error] : listing.unsearchable) {
            if (!name.startsWith(QLatin1Char('.'))) {
                leaveOut(folder.path + name, SystemReason(error));
            }
        }
        // The sub-folders read before a failure stay found; a folder that
        // could not be read leaves the list.
        if (listing.error != 0) {
            leaveOut(folder.path, SystemReason(listing.systemError));
        }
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
                           QWidget* owner, const std::function<bool()>& stop,
                           const FolderLeftOut& leftOut) {
    app::ReportBoxes boxes(dialogs, owner);
    GetSubDirectories2016(folders, recurse, boxes, stop, leftOut);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, app::ErrorReports& reports,
                           const std::function<bool()>& stop, const FolderLeftOut& leftOut) {
    TreeWalk walk(reports, stop, leftOut);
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
    const QList<char32_t> codes = platform::CodePageCodes(name);
    return std::any_of(codes.begin(), codes.end(), [](char32_t code) {
        return code < 32 || (code >= 127 && code <= 159) || code == U'?';
    });
}

FileNameArray ListFilesInFolder(const QString& folder, const QString& pattern,
                                const platform::ListingPace& pace) {
    // A listing that fails gives the names it read before, perhaps none.
    return FileNameArray::OfListing(platform::ListMatchingFiles(folder, pattern, pace));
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
    return FilesToAdd(folder, names, 1, names.upperBound());
}

QStringList FilesToAdd(const QString& folder, const FileNameArray& names, int first, int last) {
    const platform::FolderProbe probe(folder);
    // A name holds no "/": only the folder's part of a path can hold doubled
    // separators, so that part is made single once for all its files.
    const QString prefix = app::CollapseBackslashes(folder + QLatin1Char('/'));
    QStringList paths;
    paths.reserve(std::max(0, last - first + 1));
    for (int i = std::max(first, 1); i <= std::min(last, names.upperBound()); ++i) {
        if (!names.at(i).startsWith(QLatin1Char('~')) && IsFileToAdd(names, i, probe)) {
            paths.append(prefix + names.at(i));
        }
    }
    return paths;
}

}  // namespace folders
