#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "folders/add_all_listing.h"
#include "folders/add_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace app {

namespace {

// Listing a large tree's files takes a while: the window keeps answering.
constexpr qint64 kEventSliceMs = 50;

}  // namespace

void Form1::PushButton4_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton4_Click"));
    QString extension;
    t.step(100, [&] { extension = folders::kAddAllExtension; });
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
    QStringList folderList;
    t.step(114, [&] { folderList = {folder + QLatin1Char('/')}; });
    t.step(116, [&] { folders::GetSubDirectories2016(folderList, true, dialogs(), this); });
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (QString current : folderList) {  // 118
        if (Unloaded) {
            return;  // closing ends the program: nothing more to add
        }
        t.step(120, [&] { current.chop(1); });
        // 122 to 132, one update of the list per folder: names starting with "~"
        // and plain dot-files are left out.
        QStringList files;
        t.step(122, [&] { files = folders::FilesAddAllTakesFrom(current, extension); });
        t.step(124, [&] { ListView1->appendMany(files); });
        if (sinceEvents.elapsed() >= kEventSliceMs) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
    }
    t.step(136, [&] { SetMousePointer(kDefaultPointer); });
}

}  // namespace app
