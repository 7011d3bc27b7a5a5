#include "app/main_window.h"
#include "app/settings_store.h"
#include "cli/command_line.h"
#include "platform/codec/codec_startup.h"
#include "platform/qt_dialogs.h"
#include "platform/shell.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char* argv[]) {
    // The terminal's conversion needs no display: it starts before anything of the window.
    if (cli::WantsCommandLine(argc, argv)) {
        return cli::RunCommandLine(argc, argv);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvandel"));
    QApplication::setDesktopFileName(QStringLiteral("orvandel"));

    platform::QtDialogs dialogs;
    platform::codec::LibraryCodecStartup codec;
    platform::DesktopShell shell;
    app::Form1 window({dialogs, codec, shell, QApplication::applicationDirPath(),
                       app::SettingsStore::UserConfigFolder()});
    window.Form_Load();
    window.show();
    // "Open with" hands files and folders over as if they were dropped on the list.
    QStringList opened;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        QString path = QFileInfo(argument).absoluteFilePath();
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        opened.append(path);
    }
    window.AddDroppedPaths(opened);
    return QApplication::exec();
}
