#include "platform/shell.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

QString DesktopShell::specialFolderPath(int folderNumber) const {
    switch (folderNumber) {
        case kDesktopFolder:
            return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        case kPicturesFolder:
            return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        case kHomeFolder:
            return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        default:
            return {};
    }
}

void DesktopShell::openFolder(const QString& folder) {
    // A file URL, not a command line: the folder's name cannot change what runs.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace platform
