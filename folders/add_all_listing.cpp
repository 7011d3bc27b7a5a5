#include "folders/add_all_listing.h"

#include "folders/add_folder.h"

namespace folders {

QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension) {
    return FilesToAdd(folder, ListFilesInFolder(folder, QStringLiteral("*.") + extension));
}

QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs,
                                  QWidget* owner) {
    QStringList folderList = {folder + QLatin1Char('/')};
    GetSubDirectories2016(folderList, true, dialogs, owner);
    QStringList files;
    for (QString current : folderList) {
        current.chop(1);
        files.append(FilesAddAllTakesFrom(current, kAddAllExtension));
    }
    return files;
}

}  // namespace folders
