#pragma once

#include "folders/add_folder.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace app {
class ErrorReports;
class ErrorTrap;
}  // namespace app

namespace platform {
class Dialogs;
}

namespace folders {

// The extension "Add All JPG File(s) In Folder" takes; its pattern is "*." and it.
inline const QString kAddAllExtension = QStringLiteral("jpg");

// The files Add All takes from one folder (written without a trailing "/"),
// in the order it appends them.
QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension);

class EventPoints;

// Hands take the files that a tree's listing takes from one folder (see
// FilesToAdd) among those matching the pattern, a slice at a time, letting
// the window process its events at the points given, also while the folder
// is listed. False once those points' stop ended it. A listing that fails is
// told to leftOut (when given).
bool TakeFilesOf(const QString& folder, const QString& pattern, EventPoints& events,
                 const std::function<void(const QStringList&)>& take,
                 const FolderLeftOut& leftOut = {});

// What a caller of the Add All walk hears, and how it ends the walk.
struct AddAllWalk {
    // Ends the walk at its next event point once it holds; none: never.
    std::function<bool()> stop;
    // The files taken, in the order Add All appends them: the folder's own,
    // then those of the folders below it, level by level; a large folder's
    // in several slices, with the window's events let through between them.
    std::function<void(const QStringList&)> takeFiles;
    // Each folder left out that a report should name (see FolderLeftOut),
    // once; none: left out silently, as the window does.
    FolderLeftOut leftOut;
};

// Walks the folder (written without a trailing "/", "/" for the root) as Add
// All does, letting the window process its events as it goes, also inside
// one folder's listing. Unexpected errors are reported through the trap under
// Add All's step numbers, those of the folders' walk to where the trap's
// reports go, and the walk goes on.
void FilesAddAllTakesUnder(const QString& folder, app::ErrorTrap& t, const AddAllWalk& walk);

// Every file the walk above takes, collected; its errors are told to the
// reports given.
QStringList FilesAddAllTakesUnder(const QString& folder, app::ErrorReports& reports,
                                  const std::function<bool()>& stop = {},
                                  const FolderLeftOut& leftOut = {});
// The same, its errors reported as the report box over the owner.
QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs, QWidget* owner,
                                  const std::function<bool()>& stop = {},
                                  const FolderLeftOut& leftOut = {});

}  // namespace folders
