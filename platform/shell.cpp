#include "platform/shell.h"

#include <QStandardPaths>

namespace platform {

QString DesktopShell::specialFolderPath(int folderNumber) const {
    if (folderNumber != kDesktopFolder) {
        return {};
    }
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

}  // namespace platform
