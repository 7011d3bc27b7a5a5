#include "app/main_window.h"
#include "app/settings_store.h"
#include "cli/command_line.h"
#include "platform/codec/codec_startup.h"
#include "platform/file_name.h"
#include "platform/qt_dialogs.h"
#include "platform/shell.h"
#include "samples/user_samples.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <climits>

#include <unistd.h>

namespace {

// The paths named on the command line, as the bytes given, once Qt has taken
// its options: QApplication's own arguments are decoded text, which loses
// names that are not UTF-8.
QStringList CommandLinePaths(int argc, char* argv[]) {
    QByteArray current(PATH_MAX, '\0');
    current = ::getcwd(current.data(), current.size()) != nullptr ? QByteArray(current.constData())
                                                                  : QByteArray("/");
    QStringList paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // The first "--" only marks where the names start ("orvandel -- -x.jpg").
        if (argument == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        const QByteArray absolute = argument.startsWith('/') ? argument : current + '/' + argument;
        paths.append(QDir::cleanPath(platform::DecodeFileName(absolute)));
    }
    return paths;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The terminal's conversion needs no display: it starts before anything of the window.
    if (cli::WantsCommandLine(argc, argv)) {
        return cli::RunCommandLine(argc, argv);
    }
    // Takes Qt's own options (-session ID, -style, -platform, ...) out of the
    // arguments: a session manager restarts the program with them.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvandel"));
    QApplication::setDesktopFileName(QStringLiteral("orvandel"));
    platform::InstallQtTranslations();

    platform::QtDialogs dialogs;
    platform::codec::LibraryCodecStartup codec;
    platform::DesktopShell shell;
    app::Form1 window({dialogs, codec, shell, QApplication::applicationDirPath(),
                       app::SettingsStore::UserConfigFolder(), samples::UserSamplesFolder()});
    window.Form_Load();
    window.show();
    // "Open with" hands files and folders over as if they were dropped on the
    // list. They are added from the running event loop, so that closing the
    // window while they are walked ends the loop and the program.
    const QStringList opened = CommandLinePaths(argc, argv);
    QTimer::singleShot(0, &window, [&window, opened] { window.AddDroppedPaths(opened); });
    return QApplication::exec();
}
