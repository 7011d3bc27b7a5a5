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

bool TakeFilesOf(const QString& folder, const QString& pattern, EventPoints& events,
                 const std::function<void(const QStringList&)>& take,
                 const FolderLeftOut& leftOut) {
    const FileNameArray names =
        ListFilesInFolder(folder, pattern, [&events] { return events.pass(); });
    if (names.stopped()) {
        return false;
    }
    if (names.systemError() != 0 && leftOut) {
        leftOut(folder, QString::fromLocal8Bit(std::strerror(names.systemError())));
    }
    for (int first = 1; first <= names.upperBound(); first += kFilesPerSlice) {
        take(FilesToAdd(folder, names, first, first + kFilesPerSlice - 1));
        if (!events.pass()) {
            return false;
        }
    }
    return true;
}

QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension) {
    return FilesToAdd(folder, ListFilesInFolder(folder, QStringLiteral("*.") + extension));
}

void FilesAddAllTakesUnder(const QString& folder, app::ErrorTrap& t, const AddAllWalk& walk) {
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
    t.step(116, [&] { GetSubDirectories2016(folderList, true, t.reports(), walk.stop, leftOut); });
    EventPoints events(walk.stop);
    for (QString current : folderList) {  // 118
        if (!events.pass()) {
            return;
        }
        t.step(120, [&] { current.chop(1); });
        // 122 to 132: names starting with "~" and plain dot-files are left out.
        bool goOn = true;
        t.step(122, [&] {
            goOn = TakeFilesOf(current, QStringLiteral("*.") + kAddAllExtension, events,
                               walk.takeFiles, leftOut);
        });
        if (!goOn) {
            return;
        }
    }
}

QStringList FilesAddAllTakesUnder(const QString& folder, app::ErrorReports& reports,
                                  const std::function<bool()>& stop, const FolderLeftOut& leftOut) {
    app::ErrorTrap t(reports, QStringLiteral("FilesAddAllTakesUnder"));
    QStringList files;
    FilesAddAllTakesUnder(
        folder, t, {stop, [&files](const QStringList& taken) { files.append(taken); }, leftOut});
    return files;
}

QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs, QWidget* owner,
                                  const std::function<bool()>& stop, const FolderLeftOut& leftOut) {
    app::ReportBoxes boxes(dialogs, owner);
    return FilesAddAllTakesUnder(folder, boxes, stop, leftOut);
}

}  // namespace folders
