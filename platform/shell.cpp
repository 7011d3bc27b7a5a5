#include "platform/shell.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

QString DesktopShell::specialFolderPath(int folderNumber) const {
    if (folderNumber != kDesktopFolder) {
        return {};
    }
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void DesktopShell::openFolder(const QString& folder) {
    // A file URL, not a command line: the folder's name cannot change what runs.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace platform
