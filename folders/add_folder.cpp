#include "folders/add_folder.h"

#include "app/error_report.h"
#include "app/path_helpers.h"
#include "platform/dialogs.h"
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QFile>

#include <climits>

namespace folders {

namespace {

const QString kWalkTag = QStringLiteral("Dunmoral2021/08/31.AddFolder.GetSubDirectories2016");

// Hidden system folders, and the same behind a link, are not entered.
constexpr int kHiddenSystemFolder = 22;
constexpr int kHiddenSystemAlias = 1046;
constexpr int kHiddenArchiveFile = 34;

bool IsShorterThanPathLimit(const QString& path) {
    return QFile::encodeName(path).size() < PATH_MAX;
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

}  // namespace

QString PickFolder(platform::Dialogs& dialogs, QWidget* owner, const QString& prompt,
                   const QString& initialFolder) {
    return dialogs.pickFolder(owner, prompt, initialFolder);
}

void GetSubDirectories2016(QStringList& folders, bool recurse, platform::Dialogs& dialogs,
                           QWidget* owner) {
    app::ErrorTrap t(dialogs, owner, kWalkTag);
    QStringList found;  // 104
    const QStringList level = folders;
    for (const QString& folder : level) {  // 106
        if (!t.test(108, [&] { return app::IsFolder(folder).value_or(false); }) ||
            !t.test(110, [&] { return IsShorterThanPathLimit(folder); })) {
            continue;
        }
        t.step(114, [] { QCoreApplication::processEvents(); });
        if (!t.test(116, [&] { return MayBeEntered(folder); })) {
            continue;
        }
        QStringList names;
        int listingError = 0;
        try {
            names = platform::ListSubFolders(folder);  // 118
        } catch (const platform::RuntimeError& error) {
            listingError = error.number();
        }
        for (const QString& name : names) {
            t.step(120, [] { QCoreApplication::processEvents(); });
            const QString sub = folder + name + QLatin1Char('/');
            // A link back up the tree would be walked again and again.
            if (t.test(124,
                       [&] { return IsAcceptableName(name) && !platform::LeadsBackUp(sub); })) {
                t.step(132, [&] { found.append(sub); });
            }
        }
        if (listingError == platform::error_number::kPermissionDenied ||
            listingError == platform::error_number::kPathNotFound) {
            t.step(148, [&] { RemoveFirstEqual(folders, folder); });
        }
    }
    if (recurse && !found.isEmpty()) {
        t.step(150, [&] { GetSubDirectories2016(found, true, dialogs, owner); });
    }
    for (const QString& sub : found) {  // 152
        if (!t.test(154, [&] { return app::IsFolder(sub).value_or(false); })) {
            continue;
        }
        t.step(156, [] { QCoreApplication::processEvents(); });
        if (t.test(158, [&] { return MayBeEntered(sub); })) {
            t.step(160, [&] { folders.append(sub); });
        }
    }
}

bool HasUnsafeChar(const QString& name) {
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?' ||
            c == QChar::ReplacementCharacter) {
            return true;
        }
    }
    return false;
}

FileNameArray ListFilesInFolder(const QString& folder, const QString& pattern) {
    try {
        return FileNameArray(platform::ListMatchingFiles(folder, pattern));
    } catch (const platform::RuntimeError&) {
        return FileNameArray({});  // as a listing of a missing folder: no names
    }
}

bool IsExistingFile(const QString& path) {
    return platform::IsExistingFile(path);
}

QStringList FilesToAdd(const QString& folder, const FileNameArray& names) {
    const platform::FolderProbe probe(folder);
    QStringList paths;
    for (int i = 1; i <= names.upperBound(); ++i) {
        const QString name = names.at(i);
        if (name.startsWith(QLatin1Char('~'))) {
            continue;
        }
        const bool hiddenArchive =
            name.startsWith(QLatin1Char('.')) && probe.attributesOf(name) == kHiddenArchiveFile;
        if (probe.isExistingFile(name) && !hiddenArchive) {
            paths.append(app::CollapseBackslashes(folder + QLatin1Char('/') + name));
        }
    }
    return paths;
}

}  // namespace folders
