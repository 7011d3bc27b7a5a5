#include "folders/add_folder.h"

#include "app/error_report.h"
#include "app/path_helpers.h"
#include "platform/dialogs.h"
#include "platform/file_name.h"
#include "platform/file_system.h"

#include <QCoreApplication>

#include <climits>
#include <optional>
#include <set>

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

bool MayBeEntered(const QString& folder) {
    const int attributes = platform::AttributesOf(folder).value_or(0);
    return (attributes != kHiddenSystemFolder && attributes != kHiddenSystemAlias) ||
           platform::IsRootFolder(folder);
}

bool IsAcceptableName(const QString& name) {
    return IsShorterThanPathLimit(name) && !HasUnsafeChar(name) &&
           !name.contains(QLatin1Char('?')) && name != QStringLiteral(".") &&
           name != QStringLiteral("..");
}

void RemoveFirstEqual(QStringList& folders, const QString& folder) {
    const qsizetype at = folders.indexOf(folder);
    if (at >= 0) {
        folders.removeAt(at);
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
    bool isFirstVisit(const QString& folder) {
        if (!MayBeEntered(folder)) {
            return true;
        }
        const auto id = platform::FolderIdOf(folder);
        return !id || entered_.insert(*id).second;
    }

    // Lets the window process its events; false once the window has closed
    // or the caller wants no more, when the walk ends as soon as it can.
    bool letEventsThrough(app::ErrorTrap& t, int line) {
        t.step(line, [] { QCoreApplication::processEvents(); });
        return !(stop_ && stop_());
    }

    void extend(QStringList& folders, bool recurse);

private:
    platform::Dialogs& dialogs_;
    QWidget* owner_;
    const std::function<bool()>& stop_;
    std::set<platform::FolderId> entered_;
};

void TreeWalk::extend(QStringList& folders, bool recurse) {
    app::ErrorTrap t(dialogs_, owner_, kWalkTag);
    QStringList found;  // 104
    const QStringList level = folders;
    for (const QString& folder : level) {  // 106
        if (!t.test(108, [&] { return app::IsFolder(folder).value_or(false); }) ||
            !t.test(110, [&] { return IsShorterThanPathLimit(folder); })) {
            continue;
        }
        if (!letEventsThrough(t, 114)) {
            return;
        }
        if (!t.test(116, [&] {
                return MayBeEntered(folder) && !platform::IsPseudoFileSystem(folder);
            })) {
            continue;
        }
        const platform::FolderListing listing = platform::ListSubFolders(folder);  // 118
        for (const QString& name : listing.names) {
            if (!letEventsThrough(t, 120)) {
                return;
            }
            const QString sub = folder + name + QLatin1Char('/');
            if (t.test(124, [&] {
                    return IsAcceptableName(name) && !platform::IsPseudoFileSystem(sub) &&
                           isFirstVisit(sub);
                })) {
                t.step(132, [&] { found.append(sub); });
            }
        }
        // The sub-folders read before a failure stay found; a folder that
        // could not be read leaves the list.
        if (listing.error == platform::error_number::kPermissionDenied ||
            listing.error == platform::error_number::kPathNotFound) {
            t.step(148, [&] { RemoveFirstEqual(folders, folder); });
        }
    }
    if (recurse && !found.isEmpty()) {
        t.step(150, [&] { extend(found, true); });
    }
    for (const QString& sub : found) {  // 152
        if (!t.test(154, [&] { return app::IsFolder(sub).value_or(false); })) {
            continue;
        }
        if (!letEventsThrough(t, 156)) {
            return;
        }
        if (t.test(158, [&] { return MayBeEntered(sub); })) {
            t.step(160, [&] { folders.append(sub); });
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
    walk.extend(folders, recurse);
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
