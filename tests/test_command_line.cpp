// `orvandel --convert` end to end: the real program in temporary folders, with
// no display and a home of its own.
#include "platform/codec/tiff_encoder.h"
#include "platform/file_descriptor.h"
#include "support/jpeg_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString kProgram = QStringLiteral(ORVANDEL_BINARY);

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A picture of its own size for each name, so that files cannot be mixed up.
QByteArray Photo(int width, int height = 24) {
    testing::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    return testing::MakeJpeg(spec);
}

bool PixelsEqual(const QString& tiffPath, const QByteArray& jpeg) {
    const QByteArray tiff = testing::ReadFile(tiffPath);
    if (tiff.isEmpty()) {
        return false;
    }
    const auto picture =
        platform::codec::DecodeTiff({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                                     static_cast<std::size_t>(tiff.size())});
    const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(jpeg);
    return picture.width == reference.width && picture.height == reference.height &&
           std::equal(picture.pixels.begin(), picture.pixels.end(), reference.pixels.begin(),
                      reference.pixels.end());
}

// Every entry below the folder, hidden ones included, relative to it.
QStringList EntriesBelow(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << it.next().mid(folder.size() + 1);
    }
    entries.sort();
    return entries;
}

QStringList Lines(const QByteArray& text) {
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path();
        home_ = root_ + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(home_));
    }

    void folder_walk_takes_what_add_all_takes() {
        const QStringList taken = {"a.JPG", "b.jpg", ".g.jpg", "sub/z.jpg", "sub/deeper/y.jpg"};
        const QStringList passedOver = {
            "c.jpeg", "d.png", "~e.jpg", ".f.jpg", "sub/.thumbs/t.jpg", ".hidden/h.jpg", "x.jpg/n"};
        QHash<QString, QByteArray> photos;
        int width = 16;
        for (const QString& name : taken + passedOver) {
            QVERIFY(QDir().mkpath(QFileInfo(Tree(name)).path()));
            photos[name] = Photo(width += 8);
            QVERIFY(testing::WriteFile(Tree(name), photos[name]));
        }
        // A hidden file the owner may not write is taken, as the window takes it.
        QVERIFY(::chmod(QFile::encodeName(Tree(".g.jpg")).constData(), 0444) == 0);
        const QByteArray loose = Photo(200);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/photo.data"), loose));
        const QString out = MakeFolder(QStringLiteral("out"));

        const Outcome run =
            Run({"--convert", "-o", out, Tree(QString()), root_ + QStringLiteral("/photo.data")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray());
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 1);
        QVERIFY2(err.first().startsWith(QStringLiteral("converted 6, skipped 0, failed 0 in ")),
                 qPrintable(err.first()));
        QCOMPARE(EntriesBelow(out),
                 QStringList({".g.tiff", "a.tiff", "b.tiff", "photo.tiff", "y.tiff", "z.tiff"}));
        for (const QString& name : taken) {
            const QString tiff = QFileInfo(name).completeBaseName() + QStringLiteral(".tiff");
            QVERIFY2(PixelsEqual(out + QLatin1Char('/') + tiff, photos[name]), qPrintable(name));
        }
        QVERIFY(PixelsEqual(out + QStringLiteral("/photo.tiff"), loose));

        // Without -o each TIFF goes beside its JPEG; -q leaves standard error empty.
        const Outcome beside = Run({"-q", "--convert", "--", Tree(QStringLiteral("sub"))});
        QCOMPARE(beside.exitCode, 0);
        QCOMPARE(beside.err, QByteArray());
        QVERIFY(PixelsEqual(Tree(QStringLiteral("sub/z.tiff")), photos["sub/z.jpg"]));
        QVERIFY(PixelsEqual(Tree(QStringLiteral("sub/deeper/y.tiff")), photos["sub/deeper/y.jpg"]));
        QVERIFY(!QFile::exists(Tree(QStringLiteral("sub/.thumbs/t.tiff"))));
        QVERIFY(!QFile::exists(Tree(QStringLiteral("a.tiff"))));
    }

    // Each failure is one line naming its file once: the damaged source, or
    // the target a write was refused for.
    void damaged_jpeg_is_reported_and_the_others_converted() {
        const QByteArray first = Photo(40);
        const QByteArray last = Photo(56);
        const QByteArray whole = Photo(64, 64);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/1.jpg"), first));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/2 damaged.jpg"),
                                   whole.left(whole.size() / 2)));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/3.jpg"), last));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/4.jpg"), Photo(48)));
        const QString out = MakeFolder(QStringLiteral("out"));
        const QByteArray notes = "not a picture";
        QVERIFY(testing::WriteFile(out + QStringLiteral("/4.tiff"), notes));

        const Outcome run = Run({"--convert", "--output-dir=" + out, root_});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 3);
        const QString damaged = QStringLiteral("orvandel: ") + root_ +
                                QStringLiteral("/2 damaged.jpg: Invalid picture: ");
        QVERIFY2(err.at(0).startsWith(damaged) && err.at(0).size() > damaged.size() &&
                     err.at(0).count(root_) == 1,
                 qPrintable(err.at(0)));
        const QString refused = QStringLiteral("orvandel: ") + out + QStringLiteral("/4.tiff: ");
        QVERIFY2(err.at(1).startsWith(refused) && err.at(1).size() > refused.size() &&
                     err.at(1).count(out) == 1,
                 qPrintable(err.at(1)));
        QVERIFY2(err.at(2).startsWith(QStringLiteral("converted 2, skipped 0, failed 2 in ")),
                 qPrintable(err.at(2)));
        QCOMPARE(EntriesBelow(out), QStringList({"1.tiff", "3.tiff", "4.tiff"}));
        QVERIFY(PixelsEqual(out + QStringLiteral("/1.tiff"), first));
        QVERIFY(PixelsEqual(out + QStringLiteral("/3.tiff"), last));
        QCOMPARE(testing::ReadFile(out + QStringLiteral("/4.tiff")), notes);
    }

    void no_clobber_skips_only_complete_tiffs_data() {
        QTest::addColumn<QString>("existing");  // what is at out/a.tiff before the run
        QTest::addColumn<QString>("outcome");   // what becomes of a.jpg
        QTest::newRow("complete_tiff_is_skipped") << "complete"
                                                  << "skipped";
        QTest::newRow("empty_file_of_a_crash_is_converted_again") << "empty"
                                                                  << "converted";
        QTest::newRow("tiff_cut_short_is_converted_again") << "cut_short"
                                                           << "converted";
        QTest::newRow("text_file_is_refused") << "text"
                                              << "failed";
        QTest::newRow("dangling_link_is_skipped") << "dangling_link"
                                                  << "skipped";
    }

    // -n makes a job safe to run again: what an earlier run completed is left
    // alone, what it left unfinished is done again, and nothing else is touched.
    void no_clobber_skips_only_complete_tiffs() {
        QFETCH(QString, existing);
        QFETCH(QString, outcome);
        const QByteArray a = Photo(40);
        const QByteArray b = Photo(48);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/a.jpg"), a));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/b.jpg"), b));
        const QString out = MakeFolder(QStringLiteral("out"));
        const QString earlier = out + QStringLiteral("/a.tiff");
        // A complete TIFF of another picture, as an earlier run left it.
        QCOMPARE(Run({"--convert", "-q", root_ + QStringLiteral("/b.jpg")}).exitCode, 0);
        const QByteArray earlierTiff = testing::ReadFile(root_ + QStringLiteral("/b.tiff"));
        QVERIFY(QFile::remove(root_ + QStringLiteral("/b.tiff")));
        QVERIFY(!earlierTiff.isEmpty());
        if (existing == QStringLiteral("complete")) {
            QVERIFY(testing::WriteFile(earlier, earlierTiff));
        } else if (existing == QStringLiteral("empty")) {
            QVERIFY(testing::WriteFile(earlier, {}));
        } else if (existing == QStringLiteral("cut_short")) {
            QVERIFY(testing::WriteFile(earlier, earlierTiff.left(earlierTiff.size() * 2 / 3)));
        } else if (existing == QStringLiteral("text")) {
            QVERIFY(testing::WriteFile(earlier, "notes"));
        } else if (existing == QStringLiteral("dangling_link")) {
            QCOMPARE(::symlink("elsewhere.tiff", QFile::encodeName(earlier).constData()), 0);
        }
        const QByteArray before = testing::ReadFile(earlier);
        const QStringList arguments = {"--convert", "-no", out, root_ + QStringLiteral("/a.jpg"),
                                       root_ + QStringLiteral("/b.jpg")};

        const Outcome run = Run(arguments);
        const QByteArray summary =
            outcome == QStringLiteral("skipped")     ? "converted 1, skipped 1, failed 0 in "
            : outcome == QStringLiteral("converted") ? "converted 2, skipped 0, failed 0 in "
                                                     : "converted 1, skipped 0, failed 1 in ";
        QCOMPARE(run.exitCode, outcome == QStringLiteral("failed") ? 1 : 0);
        QVERIFY2(Lines(run.err).last().startsWith(QString::fromLatin1(summary)),
                 run.err.constData());
        QVERIFY(PixelsEqual(out + QStringLiteral("/b.tiff"), b));
        if (outcome == QStringLiteral("converted")) {
            QVERIFY(PixelsEqual(earlier, a));
        } else {
            QCOMPARE(testing::ReadFile(earlier), before);
        }
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/elsewhere.tiff")));
        QCOMPARE(EntriesBelow(out), QStringList({"a.tiff", "b.tiff"}));

        // Run again, what was converted is skipped and stays as it is.
        const QByteArray converted = testing::ReadFile(out + QStringLiteral("/b.tiff"));
        const Outcome again = Run(arguments);
        QVERIFY2(Lines(again.err).last().startsWith(
                     outcome == QStringLiteral("failed")
                         ? QStringLiteral("converted 0, skipped 1, failed 1 in ")
                         : QStringLiteral("converted 0, skipped 2, failed 0 in ")),
                 again.err.constData());
        QCOMPARE(testing::ReadFile(out + QStringLiteral("/b.tiff")), converted);
    }

    // A power cut right after the run said it converted its files: after the
    // machine comes back, every one of them is there and complete. Cut on an
    // ext4 image with the ioctl that stops it as a crash would, journal unwritten.
    void converted_files_survive_a_power_cut() {
        if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control")) ||
            !Command({"mkfs.ext4", "-V"})) {
            QSKIP("needs root, loop devices and mkfs.ext4");
        }
        const QString image = root_ + QStringLiteral("/card.img");
        const QString mountPoint = MakeFolder(QStringLiteral("card"));
        QFile sized(image);
        QVERIFY(sized.open(QIODevice::WriteOnly) && sized.resize(64 << 20));
        sized.close();
        QVERIFY(Command({"mkfs.ext4", "-q", "-F", image}).has_value());
        const std::optional<QByteArray> loop = Command({"losetup", "--find", "--show", image});
        if (!loop) {
            QSKIP("no loop device can be set up here");
        }
        const QString device = QString::fromLocal8Bit(loop->trimmed());
        const auto detach = qScopeGuard([&] {
            Command({"umount", mountPoint});
            Command({"losetup", "-d", device});
        });
        QVERIFY(Command({"mount", device, mountPoint}).has_value());
        const QString out = mountPoint + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(out));
        QVERIFY(Command({"sync"}).has_value());

        QStringList arguments = {"--convert", "-o", out};
        QList<QByteArray> photos;
        for (int i = 0; i < 4; ++i) {
            photos.append(Photo(40 + 8 * i, 600));
            const QString source = root_ + QStringLiteral("/p%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(source, photos.last()));
            arguments.append(source);
        }
        const Outcome run = Run(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.startsWith("converted 4, "), run.err.constData());
        {
            constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
            constexpr std::uint32_t kWithoutJournal = 2;
            const platform::FileDescriptor card(
                ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_CLOEXEC));
            std::uint32_t how = kWithoutJournal;
            QCOMPARE(::ioctl(card.get(), kShutdown, &how), 0);
        }
        QVERIFY(Command({"umount", mountPoint}).has_value());
        QVERIFY(Command({"mount", device, mountPoint}).has_value());
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(PixelsEqual(out + QStringLiteral("/p%1.tiff").arg(i), photos.at(i)),
                     qPrintable(QString::number(i)));
        }
    }

    void usage_errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        // SRC is a JPEG in the fixture, OUT an existing empty folder.
        QTest::newRow("unknown_long_option") << QStringList({"--convert", "--frobnicate", "SRC"})
                                             << "unrecognized option '--frobnicate'";
        QTest::newRow("unknown_short_option")
            << QStringList({"--convert", "-nx", "SRC"}) << "invalid option -- 'x'";
        QTest::newRow("short_output_dir_without_folder")
            << QStringList({"--convert", "SRC", "-o"}) << "option requires an argument -- 'o'";
        QTest::newRow("long_output_dir_without_folder")
            << QStringList({"--convert", "SRC", "--output-dir"})
            << "option '--output-dir' requires an argument";
        QTest::newRow("argument_to_a_flag") << QStringList({"--convert", "--quiet=yes", "SRC"})
                                            << "option '--quiet' doesn't allow an argument";
        QTest::newRow("no_path") << QStringList({"--convert", "-o", "OUT"}) << "no PATH to convert";
        QTest::newRow("no_path_after_double_dash")
            << QStringList({"--convert", "-q", "--"}) << "no PATH to convert";
        QTest::newRow("output_folder_missing")
            << QStringList({"--convert", "-o", "OUT/missing", "SRC"})
            << "output folder 'OUT/missing' does not exist";
        QTest::newRow("output_folder_is_a_file") << QStringList({"--convert", "-o", "SRC", "SRC"})
                                                 << "output folder 'SRC' is not a folder";
        QTest::newRow("convert_option_without_convert")
            << QStringList({"--no-clobber", "SRC"}) << "--no-clobber needs --convert";
        // Without the usage error these would open the window, which has no display here.
        QTest::newRow("short_quiet_without_convert")
            << QStringList({"-q", "SRC"}) << "--quiet needs --convert";
        QTest::newRow("short_no_clobber_without_convert")
            << QStringList({"SRC", "-n"}) << "--no-clobber needs --convert";
        QTest::newRow("unknown_short_option_without_convert")
            << QStringList({"-x", "SRC"}) << "invalid option -- 'x'";
        QTest::newRow("empty_path") << QStringList({"--convert", "SRC", ""}) << "PATH '' is empty";
        QTest::newRow("empty_output_folder")
            << QStringList({"--convert", "-o", "", "SRC"}) << "output folder '' does not exist";
    }

    void usage_errors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const QString source = root_ + QStringLiteral("/src/photo.jpg");
        QVERIFY(QDir().mkpath(root_ + QStringLiteral("/src")));
        QVERIFY(testing::WriteFile(source, Photo(32)));
        const QString out = MakeFolder(QStringLiteral("out"));
        for (QString& argument : arguments) {
            argument.replace(QStringLiteral("SRC"), source).replace(QStringLiteral("OUT"), out);
        }
        reason.replace(QStringLiteral("SRC"), source).replace(QStringLiteral("OUT"), out);
        const QStringList before = EntriesBelow(root_);

        const Outcome run = Run(arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(Lines(run.err), QStringList({QStringLiteral("orvandel: ") + reason,
                                              "Try 'orvandel --help' for more information."}));
        QCOMPARE(EntriesBelow(root_), before);
    }

    void help_and_version_go_to_standard_output() {
        const Outcome help = Run({"--convert", "--help", "--frobnicate"});
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.err, QByteArray());
        QVERIFY(help.out.startsWith("Usage: orvandel [PATH...]\n"));
        QVERIFY(help.out.contains("--no-clobber"));
        const Outcome version = Run({"--version"});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.err, QByteArray());
        QCOMPARE(version.out, QByteArray("orvandel " ORVANDEL_VERSION "\n"));
    }

    void runs_without_display_and_keeps_no_settings() {
        const QByteArray photo = Photo(48);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/p.jpg"), photo));
        // The window's settings, which the terminal's run neither reads nor rewrites.
        const QString settings = home_ + QStringLiteral("/.config/orvandel.ini");
        const QByteArray stored = "[General]\nLastFolder=/nowhere\n";
        QVERIFY(QDir().mkpath(home_ + QStringLiteral("/.config")));
        QVERIFY(testing::WriteFile(settings, stored));
        const QStringList before = EntriesBelow(home_);

        const Outcome run = Run({"--convert", "-q", root_ + QStringLiteral("/p.jpg")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QVERIFY(PixelsEqual(root_ + QStringLiteral("/p.tiff"), photo));
        QCOMPARE(testing::ReadFile(settings), stored);
        QCOMPARE(EntriesBelow(home_), before);
    }

    // Two JPEGs of one name into one folder: the one Add All lists later wins.
    void later_file_of_the_walk_wins_a_shared_name() {
        const QByteArray top = Photo(40);
        const QByteArray below = Photo(56);
        QVERIFY(QDir().mkpath(Tree(QStringLiteral("sub"))));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("sub/x.jpg")), below));
        QVERIFY(testing::WriteFile(Tree(QStringLiteral("x.jpg")), top));
        const QString out = MakeFolder(QStringLiteral("out"));

        const Outcome run = Run({"--convert", "-q", "-o", out, Tree(QString())});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(EntriesBelow(out), QStringList({"x.tiff"}));
        QVERIFY(PixelsEqual(out + QStringLiteral("/x.tiff"), below));
    }

    // Linux names are bytes: one that is not UTF-8 is converted all the same,
    // and its TIFF gets the very same bytes.
    void name_that_is_not_utf8_keeps_its_bytes() {
        const QByteArray photo = Photo(48);
        const QByteArray folder = QFile::encodeName(root_);
        const QByteArray source = folder + "/caf\xe9.jpg";
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/cafe.jpg"), photo));
        QVERIFY(::rename(QFile::encodeName(root_ + "/cafe.jpg").constData(), source.constData()) ==
                0);

        TerminalRun run({QByteArray("--convert"), QByteArray("-q"), source}, Headless());
        QVERIFY(run.started());
        const int status = run.finish();
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, run.text.constData());
        QVERIFY2(!run.text.contains("orvandel:"), run.text.constData());
        const QByteArray tiff = folder + "/caf\xe9.tiff";
        QVERIFY(::access(tiff.constData(), F_OK) == 0);
        QVERIFY(::rename(tiff.constData(), QFile::encodeName(root_ + "/cafe.tiff").constData()) ==
                0);
        QVERIFY(PixelsEqual(root_ + QStringLiteral("/cafe.tiff"), photo));
    }

    // Standard error on a terminal: the progress line names the large file,
    // and Ctrl-C then stops the run once that file is complete or abandoned,
    // the summary printed, the program ended by the signal as a shell expects.
    void interrupt_in_a_large_file_leaves_no_partial_file() {
        const QByteArray first = Photo(40);
        // Large enough that its conversion is still going on when the signal comes.
        const QByteArray large = Photo(6000, 4000);
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/1.jpg"), first));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/large.jpg"), large));
        QVERIFY(testing::WriteFile(root_ + QStringLiteral("/3.jpg"), Photo(48)));
        const QString out = MakeFolder(QStringLiteral("out"));

        TerminalRun run({"--convert", "-o", QFile::encodeName(out),
                         QFile::encodeName(root_ + QStringLiteral("/1.jpg")),
                         QFile::encodeName(root_ + QStringLiteral("/large.jpg")),
                         QFile::encodeName(root_ + QStringLiteral("/3.jpg"))},
                        Headless());
        QVERIFY(run.started());
        // One file done, the large one's conversion under way.
        QVERIFY2(run.waitForText("1/3 large.jpg"), run.text.constData());
        ::kill(run.pid, SIGINT);
        const int status = run.finish();
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT, run.text.constData());

        QVERIFY2(run.text.contains("0/3 1.jpg"), run.text.constData());
        QVERIFY2(run.text.contains(" pictures/s "), run.text.constData());
        const QStringList entries = EntriesBelow(out);
        QVERIFY2(
            entries == QStringList({"1.tiff"}) || entries == QStringList({"1.tiff", "large.tiff"}),
            qPrintable(entries.join(QLatin1Char(' '))));
        if (entries.contains(QStringLiteral("large.tiff"))) {
            QVERIFY(PixelsEqual(out + QStringLiteral("/large.tiff"), large));
        }
        QVERIFY(PixelsEqual(out + QStringLiteral("/1.tiff"), first));
        const QByteArray summary = QByteArray("converted ") + QByteArray::number(entries.size()) +
                                   ", skipped 0, failed 0 in ";
        QVERIFY2(run.text.contains(summary), run.text.constData());
        QCOMPARE(run.out, QByteArray());
    }

private:
    // The program with its standard error on a pseudo-terminal, 200 columns wide.
    struct TerminalRun {
        // The arguments are given as bytes, exactly as the program receives them.
        TerminalRun(const QByteArrayList& arguments, const QProcessEnvironment& environment) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = 200;
            int terminal = -1;
            int outPipe[2] = {-1, -1};
            if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0 ||
                ::pipe2(outPipe, O_CLOEXEC) != 0) {
                return;
            }
            outRead = outPipe[0];
            std::vector<QByteArray> storage;
            storage.push_back(QFile::encodeName(kProgram));
            for (const QByteArray& argument : arguments) {
                storage.push_back(argument);
            }
            std::vector<QByteArray> environmentStorage;
            for (const QString& entry : environment.toStringList()) {
                environmentStorage.push_back(entry.toLocal8Bit());
            }
            std::vector<char*> argv;
            for (QByteArray& item : storage) {
                argv.push_back(item.data());
            }
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (QByteArray& item : environmentStorage) {
                envp.push_back(item.data());
            }
            envp.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, terminal, STDERR_FILENO);
            posix_spawn_file_actions_addclose(&actions, master);
            if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
                pid = -1;
            }
            posix_spawn_file_actions_destroy(&actions);
            ::close(terminal);
            ::close(outPipe[1]);
        }
        ~TerminalRun() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            ::close(master);
            ::close(outRead);
        }
        TerminalRun(const TerminalRun&) = delete;
        TerminalRun& operator=(const TerminalRun&) = delete;

        bool started() const { return pid > 0; }

        // Reads what the terminal shows until the text appears or the program ends.
        bool waitForText(const QByteArray& wanted) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!text.contains(wanted) && std::chrono::steady_clock::now() < deadline) {
                if (!readTerminal(100)) {
                    break;
                }
            }
            return text.contains(wanted);
        }

        // Waits for the program's end, keeping what it shows; its wait status.
        int finish() {
            while (readTerminal(100)) {
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(outRead, buffer, sizeof buffer)) > 0) {
                out.append(buffer, got);
            }
            return status;
        }

        // False once the terminal is closed on the program's side.
        bool readTerminal(int timeoutMs) {
            pollfd wait{master, POLLIN, 0};
            if (::poll(&wait, 1, timeoutMs) <= 0) {
                return true;
            }
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            text.append(buffer, got);
            return true;
        }

        pid_t pid = -1;
        int master = -1;
        int outRead = -1;
        QByteArray text;
        QByteArray out;
    };

    QString Tree(const QString& relative) const {
        return relative.isEmpty() ? root_ + QStringLiteral("/tree")
                                  : root_ + QStringLiteral("/tree/") + relative;
    }

    QString MakeFolder(const QString& name) const {
        const QString path = root_ + QLatin1Char('/') + name;
        return QDir().mkpath(path) ? path : QString();
    }

    // No display of any kind, and a home and settings folder of the test's own.
    QProcessEnvironment Headless() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("HOME"), home_);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
        return environment;
    }

    // A system command's standard output; nothing when it failed.
    static std::optional<QByteArray> Command(const QStringList& command) {
        const QString program = QStandardPaths::findExecutable(
            command.first(), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        if (program.isEmpty()) {
            return std::nullopt;
        }
        QProcess process;
        process.start(program, command.mid(1));
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            return std::nullopt;
        }
        return process.readAllStandardOutput();
    }

    Outcome Run(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(Headless());
        process.setWorkingDirectory(root_);
        process.start(kProgram, arguments);
        Outcome outcome;
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
            return outcome;
        }
        outcome.exitCode = process.exitCode();
        outcome.out = process.readAllStandardOutput();
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
    QString home_;
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
