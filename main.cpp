#include "app/main_window.h"
#include "app/settings_store.h"
#include "cli/command_line.h"
#include "engine/codec_startup.h"
#include "platform/process_start.h"
#include "platform/qt_dialogs.h"
#include "platform/shell.h"
#include "samples/user_samples.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <variant>
#include <vector>

namespace {

// What a window needs and the terminal's conversion does not.
constexpr char kNoDisplay[] =
    "orvandel: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
    "orvandel --convert converts without one\n";

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a file, so that no file of ours takes the number
    // of a standard descriptor the program was started without.
    if (!platform::OpenClosedStandardDescriptors()) {
        return 1;
    }
    // The terminal's conversion needs no display: it starts before anything of the window.
    if (cli::WantsCommandLine(argc, argv)) {
        return cli::RunCommandLine(argc, argv);
    }
    // Qt is shown only the arguments before "--": after it every argument is
    // a name, even one Qt would take as its option.
    char** const optionsEnd = std::find_if(argv + 1, argv + argc, [](const char* argument) {
        return std::strcmp(argument, "--") == 0;
    });
    std::vector<char*> qtArguments(argv, optionsEnd);
    int qtCount = static_cast<int>(qtArguments.size());
    qtArguments.push_back(nullptr);
    if (!platform::HasDisplay(qtCount, qtArguments.data())) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    // Takes Qt's own options (-session ID, -style, -platform, ...) out of the
    // arguments: a session manager restarts the program with them.
    QApplication application(qtCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("orvandel"));
    QApplication::setDesktopFileName(QStringLiteral("orvandel"));
    // What Qt left, and what follows "--": the paths to open, from the bytes
    // given (QApplication's own arguments are decoded text, which loses names
    // that are not UTF-8). Anything else is a usage error, before any window.
    std::vector<char*> left(qtArguments.begin(), qtArguments.begin() + qtCount);
    left.insert(left.end(), optionsEnd, argv + argc);
    const auto paths = cli::WindowPaths(static_cast<int>(left.size()), left.data());
    if (const auto* error = std::get_if<cli::UsageError>(&paths)) {
        return cli::ReportUsageError(*error);
    }
    platform::InstallQtTranslations();

    platform::QtDialogs dialogs;
    engine::LibraryCodecStartup codec;
    platform::DesktopShell shell;
    app::Form1 window({dialogs, codec, shell, QApplication::applicationDirPath(),
                       app::SettingsStore::UserConfigFolder(), samples::UserSamplesFolder()});
    window.Form_Load();
    window.show();
    // "Open with" hands files and folders over as if they were dropped on the
    // list. They are added from the running event loop, so that closing the
    // window while they are walked ends the loop and the program.
    const QStringList opened = std::get<QStringList>(paths);
    QTimer::singleShot(0, &window, [&window, opened] { window.AddDroppedPaths(opened); });
    return QApplication::exec();
}
