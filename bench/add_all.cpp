// "Add All JPG File(s) In Folder" on a generated tree, against find(1).
//
//   bench_add_all [FOLDERS [FILES_PER_FOLDER [CLOSE_AFTER_MS]]]
//                                              (default 2000 x 50 = 100,000)
// Makes the tree of empty .jpg files in a temporary folder, clicks the button in
// the real window offscreen, and prints the wall time of the click, the longest
// time the window's event loop went without running, and the time of
// `find DIR -iname '*.jpg'` on the same tree (median of three each).
// With CLOSE_AFTER_MS, one more click is made and the window closed that long
// after it began; it prints how long the click went on after the close, and
// how long until the window was gone (as the program ends once it is).
// `bench_add_all 1 1000000 1000` is one folder of a million files.
#include "app/main_window.h"
#include "engine/codec_startup.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

class ChoosingDialogs final : public platform::Dialogs {
public:
    explicit ChoosingDialogs(QString folder) : folder_(std::move(folder)) {}
    platform::MessageAnswer messageBox(QWidget*, const platform::MessageBoxRequest&) override {
        return platform::MessageAnswer::Ok;
    }
    QString openFiles(QWidget*, const platform::OpenFilesRequest&) override { return {}; }
    QString pickFolder(QWidget*, const QString&, const QString&) override { return folder_; }

private:
    QString folder_;
};

void MakeTree(const QString& root, int folders, int files) {
    for (int f = 0; f < folders; ++f) {
        // Two levels: 40 groups of folders, as photo collections tend to be.
        const QString folder = root + QStringLiteral("/group%1/shoot%2").arg(f % 40).arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < files; ++i) {
            QFile(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0')))
                .open(QIODevice::WriteOnly);
        }
    }
}

struct ClosingTimes {
    qint64 closedAt = -1;    // from the click's start; -1 when it ended before
    qint64 clickEnded = -1;  // from the close
    qint64 windowGone = -1;  // from the close
};

ClosingTimes CloseDuringClick(platform::Dialogs& dialogs, engine::CodecStartup& codec,
                              platform::Shell& shell, const QString& settingsFolder,
                              int closeAfterMs) {
    ClosingTimes times;
    QElapsedTimer sinceClose;
    {
        app::Form1 window(
            {dialogs, codec, shell, QApplication::applicationDirPath(), settingsFolder});
        window.Form_Load();
        window.show();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(closeAfterMs, &window, [&] {
            times.closedAt = clock.elapsed();
            sinceClose.start();
            window.close();
        });
        window.PushButton4_Click();
        if (!sinceClose.isValid()) {
            return times;
        }
        times.clickEnded = sinceClose.elapsed();
    }
    times.windowGone = sinceClose.elapsed();
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int folders = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 2000;
    const int files = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50;
    QTemporaryDir tree;
    QTemporaryDir settings;
    MakeTree(tree.path(), folders, files);

    ChoosingDialogs dialogs(tree.path());
    engine::LibraryCodecStartup codec;
    platform::DesktopShell shell;
    std::vector<double> clicks;
    std::vector<double> finds;
    qint64 longestGap = 0;
    int listed = 0;
    for (int round = 0; round < 3; ++round) {
        app::Form1 window(
            {dialogs, codec, shell, QApplication::applicationDirPath(), settings.path()});
        window.Form_Load();
        window.show();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        ticker.start(5);
        QApplication::processEvents();
        sinceTick.restart();
        QElapsedTimer clock;
        clock.start();
        window.PushButton4_Click();
        clicks.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        longestGap = std::max(longestGap, sinceTick.elapsed());
        listed = window.ListView1->itemCount();

        QProcess find;
        clock.restart();
        find.start(QStringLiteral("find"),
                   {tree.path(), QStringLiteral("-iname"), QStringLiteral("*.jpg")});
        find.waitForFinished(-1);
        finds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("files listed: %d of %d in %d folders\n", listed, folders * files, folders);
    std::printf("Add All: %.0f ms; find -iname: %.0f ms; ratio %.2f (target <= 2)\n",
                Median(clicks), Median(finds), Median(clicks) / Median(finds));
    std::printf("longest the event loop went without running: %lld ms (target <= 100)\n",
                static_cast<long long>(longestGap));
    if (argc > 3) {
        const ClosingTimes closing = CloseDuringClick(dialogs, codec, shell, settings.path(),
                                                      QString::fromLocal8Bit(argv[3]).toInt());
        std::printf(
            "closed %lld ms into the click: the click ended %lld ms after the close, "
            "the window was gone %lld ms after it (target <= 2000)\n",
            static_cast<long long>(closing.closedAt), static_cast<long long>(closing.clickEnded),
            static_cast<long long>(closing.windowGone));
    }
    return listed == folders * files ? 0 : 1;
}
