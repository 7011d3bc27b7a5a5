#pragma once

#include <QString>

class QWidget;

namespace platform {
class Dialogs;
}

namespace folders {

inline const QString kFolderPrompt = QStringLiteral("Please select folder:");

// The one folder chooser: modal over the owner, the prompt as its title, the
// initial folder pre-selected when it exists. The chosen folder's full path
// ("/" for the root, no trailing "/" otherwise), or the empty text on cancel.
QString PickFolder(platform::Dialogs& dialogs, QWidget* owner, const QString& prompt,
                   const QString& initialFolder);

}  // namespace folders
