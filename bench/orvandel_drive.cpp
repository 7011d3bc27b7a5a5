// Runs the real window offscreen over the given files, as a person would:
// the files are appended to the list, Option1 is chosen with OUTDIR, and
// "Start Converting" is clicked. Every message box is answered with OK and
// printed as its title, a tab and its text (CR and LF written as \r and \n).
// Last it prints event_loop_max_gap_ms=N: the longest the window's event loop
// went without running during the run.
//
//   orvandel-drive OUTDIR PATH...
#include "app/main_window.h"
#include "engine/codec_startup.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

class PrintingDialogs final : public platform::Dialogs {
public:
    platform::MessageAnswer messageBox(QWidget*,
                                       const platform::MessageBoxRequest& request) override {
        QString text = request.text;
        text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("%s\t%s\n", request.title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        done = done || request.text == QStringLiteral("Done.");
        return request.buttons == platform::MessageButtons::YesNo ? platform::MessageAnswer::Yes
                                                                  : platform::MessageAnswer::Ok;
    }
    // The run asks for no file or folder; a dialog would be cancelled.
    QString openFiles(QWidget*, const platform::OpenFilesRequest&) override { return {}; }
    QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }

    bool done = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvandel-drive OUTDIR PATH...\n");
        return 2;
    }
    QTemporaryDir settings;  // the user's own settings stay untouched
    PrintingDialogs dialogs;
    engine::LibraryCodecStartup codec;
    platform::DesktopShell shell;
    app::Form1 window({dialogs, codec, shell, QApplication::applicationDirPath(), settings.path()});
    window.Form_Load();
    window.show();
    for (int i = 2; i < argc; ++i) {
        window.ListView1->append(QString::fromLocal8Bit(argv[i]));
    }
    window.Option1.setChecked(true);
    window.Text1.setText(QString::fromLocal8Bit(argv[1]));
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    ticks.start(5);
    sinceTick.start();
    window.PushButton2.click();
    // The run's last stretch, after the last tick, counts too.
    longestGap = std::max(longestGap, sinceTick.elapsed());
    std::printf("event_loop_max_gap_ms=%lld\n", static_cast<long long>(longestGap));
    return dialogs.done ? 0 : 1;
}
