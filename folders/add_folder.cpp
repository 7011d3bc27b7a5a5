#include "folders/add_folder.h"

#include "platform/dialogs.h"

namespace folders {

QString PickFolder(platform::Dialogs& dialogs, QWidget* owner, const QString& prompt,
                   const QString& initialFolder) {
    return dialogs.pickFolder(owner, prompt, initialFolder);
}

}  // namespace folders
