#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "folders/add_all_listing.h"
#include "folders/add_folder.h"

namespace app {

void Form1::PushButton4_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton4_Click"));
    QString chosen;
    t.step(104, [&] {
        chosen = folders::PickFolder(dialogs(), this, folders::kFolderPrompt,
                                     settings().read(QStringLiteral("LastFolder"), {}));
    });
    if (t.test(106, [&] { return chosen.isEmpty(); })) {
        return;
    }
    QString folder;
    t.step(333, [&] { folder = chosen; });
    t.step(334, [&] { settings().write(QStringLiteral("LastFolder"), folder); });
    t.step(112, [&] { SetMousePointer(kBusyPointer); });
    // 114 to 132, one update of the list per folder, or per slice of a large
    // one. Closing the window ends the walk at its next event point; a
    // folder that cannot be walked is left out silently.
    const auto closed = [this] { return Unloaded; };
    folders::FilesAddAllTakesUnder(
        folder, t,
        {closed,
         [&](const QStringList& files) { t.step(124, [&] { ListView1->appendMany(files); }); },
         {}});
    if (Unloaded) {
        return;  // closing ends the program: nothing more to add
    }
    t.step(136, [&] { SetMousePointer(kDefaultPointer); });
}

}  // namespace app
