#include "folders/add_all_listing.h"

#include "app/error_report.h"
#include "folders/event_points.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace folders {

namespace {

// Files handed over at once: appending them to the window's list takes a
// few milliseconds, so a folder of a million files goes in slices.
constexpr int kFilesPerSlice = 4096;

}  // namespace

QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension) {
    return FilesToAdd(folder, ListFilesInFolder(folder, QStringLiteral("*.") + extension));
}

void FilesAddAllTakesUnder(const QString& folder, app::ErrorTrap& t, platform::Dialogs& dialogs,
                           QWidget* owner, const AddAllWalk& walk) {
    // A folder whose listing broke off may be told of by the walk and again
    // by the listing of its files: it is named once.
    QSet<QString> toldOf;
    FolderLeftOut leftOut;
    if (walk.leftOut) {
        leftOut = [&](const QString& left, const QString& reason) {
            if (!toldOf.contains(left)) {
                toldOf.insert(left);
                walk.leftOut(left, reason);
            }
        };
    }
    QStringList folderList;
    t.step(114, [&] { folderList = {folder + QLatin1Char('/')}; });
    t.step(116,
           [&] { GetSubDirectories2016(folderList, true, dialogs, owner, walk.stop, leftOut); });
    EventPoints events(walk.stop);
    const platform::ListingPace pace = [&events] { return events.pass(); };
    for (QString current : folderList) {  // 118
        if (!events.pass()) {
            return;
        }
        t.step(120, [&] { current.chop(1); });
        FileNameArray names({});
        t.step(122, [&] {
            names = ListFilesInFolder(current, QStringLiteral("*.") + kAddAllExtension, pace);
        });
        if (names.stopped()) {
            return;
        }
        if (names.systemError() != 0 && leftOut) {
            leftOut(current, QString::fromLocal8Bit(std::strerror(names.systemError())));
        }
        // 124 to 132: names starting with "~" and plain dot-files are left out.
        for (int first = 1; first <= names.upperBound(); first += kFilesPerSlice) {
            QStringList files;
            t.step(124,
                   [&] { files = FilesToAdd(current, names, first, first + kFilesPerSlice - 1); });
            walk.takeFiles(files);
            if (!events.pass()) {
                return;
            }
        }
    }
}

QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs, QWidget* owner,
                                  const std::function<bool()>& stop, const FolderLeftOut& leftOut) {
    app::ErrorTrap t(dialogs, owner, QStringLiteral("FilesAddAllTakesUnder"));
    QStringList files;
    FilesAddAllTakesUnder(
        folder, t, dialogs, owner,
        {stop, [&files](const QStringList& taken) { files.append(taken); }, leftOut});
    return files;
}

}  // namespace folders
