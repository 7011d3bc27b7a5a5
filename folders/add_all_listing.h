#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace app {
class ErrorTrap;
}

namespace platform {
class Dialogs;
}

namespace folders {

// The extension "Add All JPG File(s) In Folder" takes; its pattern is "*." and it.
inline const QString kAddAllExtension = QStringLiteral("jpg");

// The files Add All takes from one folder (written without a trailing "/"),
// in the order it appends them.
QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension);

// Walks the folder (written without a trailing "/", "/" for the root) as Add
// All does and hands takeFiles each folder's files, perhaps none, in the order
// Add All appends them: the folder's own, then those of the folders below it,
// level by level. Ends at the next folder once stop
// (when given) holds. Unexpected errors are reported through the trap under
// Add All's step numbers, and the walk goes on.
void FilesAddAllTakesUnder(const QString& folder, app::ErrorTrap& t, platform::Dialogs& dialogs,
                           QWidget* owner, const std::function<bool()>& stop,
                           const std::function<void(const QStringList&)>& takeFiles);

// Every file the walk above takes, collected; its errors are reported
// through the dialogs.
QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs, QWidget* owner,
                                  const std::function<bool()>& stop = {});

}  // namespace folders
