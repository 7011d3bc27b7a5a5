#include "folders/add_all_listing.h"

#include "app/error_report.h"
#include "folders/add_folder.h"

namespace folders {

QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension) {
    return FilesToAdd(folder, ListFilesInFolder(folder, QStringLiteral("*.") + extension));
}

void FilesAddAllTakesUnder(const QString& folder, app::ErrorTrap& t, platform::Dialogs& dialogs,
                           QWidget* owner, const std::function<bool()>& stop,
                           const std::function<void(const QStringList&)>& takeFiles) {
    QStringList folderList;
    t.step(114, [&] { folderList = {folder + QLatin1Char('/')}; });
    t.step(116, [&] { GetSubDirectories2016(folderList, true, dialogs, owner, stop); });
    for (QString current : folderList) {  // 118
        if (stop && stop()) {
            return;
        }
        t.step(120, [&] { current.chop(1); });
        // 122: names starting with "~" and plain dot-files are left out.
        QStringList files;
        t.step(122, [&] { files = FilesAddAllTakesFrom(current, kAddAllExtension); });
        takeFiles(files);
    }
}

QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs, QWidget* owner,
                                  const std::function<bool()>& stop) {
    app::ErrorTrap t(dialogs, owner, QStringLiteral("FilesAddAllTakesUnder"));
    QStringList files;
    FilesAddAllTakesUnder(folder, t, dialogs, owner, stop,
                          [&files](const QStringList& taken) { files.append(taken); });
    return files;
}

}  // namespace folders
