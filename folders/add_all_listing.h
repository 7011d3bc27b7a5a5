#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {
class Dialogs;
}

namespace folders {

// The extension "Add All JPG File(s) In Folder" takes; its pattern is "*." and it.
inline const QString kAddAllExtension = QStringLiteral("jpg");

// The files Add All takes from one folder (written without a trailing "/"),
// in the order it appends them.
QStringList FilesAddAllTakesFrom(const QString& folder, const QString& extension);

// Every file Add All takes under the folder (written without a trailing "/",
// "/" for the root), in the order it appends them: the folder's own, then
// those of the folders below it, level by level. The walk's unexpected errors
// are reported through the dialogs.
QStringList FilesAddAllTakesUnder(const QString& folder, platform::Dialogs& dialogs,
                                  QWidget* owner);

}  // namespace folders
