#include "app/main_window.h"
#include "app/settings_store.h"
#include "platform/codec/codec_startup.h"
#include "platform/qt_dialogs.h"
#include "platform/shell.h"

#include <QApplication>

int main(int argc, char* argv[]) {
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
    return QApplication::exec();
}
