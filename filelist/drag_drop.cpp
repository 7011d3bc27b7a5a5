#include "app/main_window.h"
#include "app/path_helpers.h"
#include "folders/add_all_listing.h"
#include "folders/add_folder.h"
#include "folders/event_points.h"
#include "platform/file_name.h"

#include <QMimeData>
#include <QUrl>

namespace app {

namespace {

// The path of a file URL as the file system's bytes: the URL's escapes stand
// for bytes, which need not be UTF-8, and QUrl would decode them as text.
QString LocalPathOf(const QUrl& url) {
    const QByteArray escaped = url.path(QUrl::FullyEncoded).toLatin1();
    return platform::DecodeFileName(QByteArray::fromPercentEncoding(escaped));
}

// The dropped items as full paths, in the drag source's order; a folder's path
// without a trailing "/" unless it is the root.
QStringList DroppedPaths(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        QString path = LocalPathOf(url);
        if (path.contains(QChar(0))) {
            continue;  // "%00": no file's path holds a NUL
        }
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

void Form1::ListView1_OLEDragDrop(const QMimeData& dragged) {
    AddDroppedPaths(DroppedPaths(dragged));
}

void Form1::AddDroppedPaths(const QStringList& dropped) {
    for (const QString& path : dropped) {
        if (Unloaded) {
            return;
        }
        if (!IsFolder(path).value_or(false)) {
            ListView1->append(path);
            continue;
        }
        QStringList folderList = {path + QLatin1Char('/')};
        folders::GetSubDirectories2016(folderList, true, dialogs(), this,
                                       [this] { return Unloaded; });
        // Closing the window ends the listing at its next event point, also
        // inside a folder of a million files.
        folders::EventPoints events([this] { return Unloaded; });
        for (QString folder : folderList) {
            if (!events.pass()) {
                return;  // closing ends the program: nothing more to add
            }
            folder.chop(1);
            if (!folders::TakeFilesOf(
                    folder, QStringLiteral("*.*"), events,
                    [this](const QStringList& files) { ListView1->appendMany(files); })) {
                return;
            }
        }
    }
}

}  // namespace app
