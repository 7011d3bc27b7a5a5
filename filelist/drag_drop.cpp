#include "app/main_window.h"
#include "app/path_helpers.h"
#include "folders/add_folder.h"

#include <QMimeData>
#include <QUrl>

namespace app {

namespace {

// The dropped items as full paths, in the drag source's order; a folder's path
// without a trailing "/" unless it is the root.
QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        QString path = url.toLocalFile();
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        paths.append(path);
    }
    return paths;
}

}  // namespace

bool Form1::ListView1_OLEDragOver(const QMimeData& dragged) {
    return !DroppedPaths(dragged).isEmpty();
}

void Form1::ListView1_OLEDragDrop(const QMimeData& dragged) { AddDroppedPaths(DroppedPaths(dragged)); }

void Form1::AddDroppedPaths(const QStringList& dropped) {
    for (const QString& path : dropped) {
        if (!IsFolder(path).value_or(false)) {
            ListView1->append(path);
            continue;
        }
        QStringList folderList = {path + QLatin1Char('/')};
        folders::GetSubDirectories2016(folderList, true, dialogs(), this);
        for (QString folder : folderList) {
            folder.chop(1);
            ListView1->appendMany(folders::FilesToAdd(
                folder, folders::ListFilesInFolder(folder, QStringLiteral("*.*"))));
        }
    }
}

}  // namespace app
