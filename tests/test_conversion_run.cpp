/*
 * Drives the conversion window's start handler, PushButton2_Click, through a WindowHarness and
 * checks what each run leaves behind: the message boxes shown, the progress bar's values and
 * texts, the TIFF files written, and the state of sources and of files that were already there.
 * Before every slot, init gives a fresh harness with empty "out" and "src" folders under its
 * program folder and clears the record of shown boxes, so a test sees only its own run's boxes.
 * The helpers split shown boxes into error reports and plain messages, build JPEG fixtures, and
 * decode outputs with the engine's TIFF decoder and sources with libjpeg, so pixels are compared
 * byte for byte. Some slots use Linux facilities (/proc/self/fd, statvfs, a tmpfs mount as root,
 * an ext4 image) and skip when they are not available.
 */
#include "app/error_report.h"
#include "app/path_helpers.h"
#include "convert/output_path.h"
#include "convert/save_as_any.h"
#include "engine/jpeg_decoder.h"
#include "engine/look_ahead.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "platform/file_name.h"
#include "platform/output_file.h"
#include "support/file_size_limit.h"
#include "support/jpeg_fixtures.h"
#include "support/open_counter.h"
#include "support/scratch_ext4.h"
#include "support/window_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <tiffio.h>

using testing::FixtureColour;
using testing::WindowHarness;

namespace {

// The location that error reports name after "\r\nin ";
// bad_sources_are_reported_once_and_the_rest_converts expects it followed by " at line ".
const QString kTag = QStringLiteral("Kestrune2021/08/31.Form1.PushButton2_Click");

// Gives, in show order, the number each error-report box carries after " at line ". Boxes with any
// other title are ignored, so a run without reports gives an empty list.
QList<int> ReportLines(const WindowHarness& h) {
    QList<int> lines;
    for (const auto& box : h.dialogs.shown) {
        if (box.title != app::kErrorReportTitle) {
            continue;
        }
        const qsizetype at = box.text.indexOf(QStringLiteral(" at line "));
        lines << box.text.mid(at + 9, 3).toInt();
    }
    return lines;
}

// The complement of ReportLines: the text of every box not titled as an error report, in order.
// Most tests expect exactly {"Done."} here.
QStringList PlainMessages(const WindowHarness& h) {
    QStringList texts;
    for (const auto& box : h.dialogs.shown) {
        if (box.title != app::kErrorReportTitle) {
            texts << box.text;
        }
    }
    return texts;
}

// Defaults to a 40 by 24 picture. Grey fixtures get sampling factors of 1 in both directions, and
// other colours keep the spec's own sampling.
QByteArray Jpeg(FixtureColour colour, int width = 40, int height = 24) {
    testing::JpegSpec spec;
    spec.colour = colour;
    spec.width = width;
    spec.height = height;
    if (colour == FixtureColour::Gray) {
        spec.hSampling = spec.vSampling = 1;
    }
    return testing::MakeJpeg(spec);
}

// The pixels a TIFF file holds.
std::vector<std::uint8_t> TiffPixels(const QString& path) {
    // An output that cannot be opened gives an empty vector, so comparing it with a source's
    // decoded pixels fails instead of being skipped.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // The decoder reads a pointer-and-size view of the file's bytes. Only its pixels are kept,
    // copied into a vector of the same type JpegPixels returns, so the two can be compared with
    // ==.
    const auto pixels =
        engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size())})
            .pixels;
    return {pixels.begin(), pixels.end()};
}

// The reference decode comes from libjpeg, apart from the engine's own JPEG decoder, so an output
// is checked against a second reading of its source.
std::vector<std::uint8_t> JpegPixels(const QByteArray& jpeg) {
    return testing::DecodeWithLibjpeg(jpeg).pixels;
}

// A tag's value as libtiff reads it; 0 when the file lacks the tag.
template <typename Value>
Value TagOf(TIFF* tiff, ttag_t tag) {
    // Value-initialised so that a missing tag reads as zero; TIFFGetField returns 1 only when it
    // found the tag.
    Value value{};
    return TIFFGetField(tiff, tag, &value) == 1 ? value : Value{};
}

QStringList FilesIn(const QString& folder) {
    // Hidden files are listed too, so a temporary dot-file left by a run shows up in the
    // comparisons. Sorting by name makes the expected lists fixed and alphabetical.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A JPEG of noise, whose TIFF LZW cannot make smaller than its pixels.
QByteArray NoiseJpeg(int width, int height) {
    // The spec's colour is left at its default, so the noise goes in as three samples per pixel.
    testing::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    // The product is taken in size_t, so large sizes do not overflow int; 1024 by 1024 gives
    // 3,145,728 samples.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    // A linear congruential generator with a fixed seed, so every run makes the same noise. The
    // unsigned arithmetic wraps modulo 2^32, and the cast keeps bits 16 to 23 of the state.
    std::uint32_t state = 12345;
    for (auto& sample : pixels) {
        state = state * 1103515245 + 12345;
        sample = static_cast<std::uint8_t>(state >> 16);
    }
    return testing::MakeJpeg(spec, pixels);
}

std::uint64_t FreeBytes(const QString& folder) {
    // f_bavail counts the blocks an unprivileged user may still take, and f_frsize is their size.
    // A failed statvfs reads as 0 bytes free.
    struct statvfs system {};
    if (::statvfs(QFile::encodeName(folder).constData(), &system) != 0) {
        return 0;
    }
    return std::uint64_t{system.f_bavail} * system.f_frsize;
}

std::uint64_t AllocatedBytes(const QString& file) {
    // st_blocks counts 512-byte units, so this is the space the file takes on disk, not its
    // length. A failed stat gives 0.
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0
               ? std::uint64_t(info.st_blocks) * 512
               : 0;
}

// How many files without a name this process holds open in the folder: the
// files that loads ahead begin for their targets.
int UnnamedFilesOpenIn(const QString& folder) {
    // The canonical path is used because readlink on a descriptor reports the resolved path. The
    // kernel shows a file opened without a name as the folder, "/#" and a number.
    const QByteArray prefix = QFile::encodeName(QFileInfo(folder).canonicalFilePath()) + "/#";
    // closedir is the deleter. If opendir fails, the loop condition yields nullptr at once and the
    // count stays 0.
    const std::unique_ptr<DIR, int (*)(DIR*)> descriptors(::opendir("/proc/self/fd"), &::closedir);
    int count = 0;
    while (const dirent* entry = descriptors ? ::readdir(descriptors.get()) : nullptr) {
        char target[4096] = {};
        const QByteArray path = QByteArray("/proc/self/fd/") + entry->d_name;
        // readlink does not add a terminating NUL and returns -1 on error. The buffer leaves one
        // byte spare, and a failure becomes an empty name that matches nothing.
        const ssize_t size = ::readlink(path.constData(), target, sizeof target - 1);
        const QByteArray name(target, size > 0 ? size : 0);
        // Only links that also end in " (deleted)" count. A named file open in the folder does not
        // end that way, so it is not counted.
        if (name.startsWith(prefix) && name.endsWith(" (deleted)")) {
            ++count;
        }
    }
    return count;
}

}  // namespace

// Each slot works on h_, the window harness, with out_ and src_ as the destination and source
// folders. init rebuilds all three before every slot, so no file or box carries over from one slot
// to the next.
class ConversionRunTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so runs do not read or write the user's
    // real settings and folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() {
        // A new harness for each slot, so window state such as IsConverting, the list and the
        // options starts over.
        h_ = std::make_unique<WindowHarness>();
        h_->load();
        out_ = h_->programFolder.filePath(QStringLiteral("out"));
        src_ = h_->programFolder.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(out_));
        QVERIFY(QDir().mkpath(src_));
        // Boxes shown while the window loads are dropped, so the checks count only the boxes of
        // the test's own run.
        h_->dialogs.shown.clear();
    }

    void refusals_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("option1");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<bool>("codecFailed");
        QTest::addColumn<QString>("message");
        const QString noFolder =
            QStringLiteral("Folder does not exist. Please select another folder.");
        QTest::newRow("empty_list") << 0 << true << "<out>" << false << "No files added.";
        QTest::newRow("empty_folder_text") << 1 << true << "" << false << noFolder;
        QTest::newRow("folder_text_names_a_file") << 1 << true << "<file>" << false << noFolder;
        QTest::newRow("folder_missing") << 1 << true << "/no/such/folder/" << false << noFolder;
        QTest::newRow("codec_failed")
            << 1 << true << "<out>" << true << "GDI+ Initialization Failed.";
        // Option2 writes beside the source, so an empty folder text is not checked there and the
        // run converts.
        QTest::newRow("option2_ignores_folder_text") << 1 << false << "" << false << "Done.";
    }

    void refusals() {
        QFETCH(int, items);
        QFETCH(bool, option1);
        QFETCH(QString, text1);
        QFETCH(bool, codecFailed);
        QFETCH(QString, message);
        app::Form1& w = *h_->window;
        // The source is written in every row, but it is listed only as many times as the row's
        // items say, so "empty_list" has a file on disk and an empty list.
        const QString source = src_ + QStringLiteral("/a.jpg");
        QVERIFY(testing::WriteFile(source, Jpeg(FixtureColour::YCbCr)));
        for (int i = 0; i < items; ++i) {
            w.ListView1->append(source);
        }
        (option1 ? w.Option1 : w.Option2).setChecked(true);
        // Placeholder texts become real paths; any other text, empty or missing, is used as it is.
        w.Text1.setText(text1 == QStringLiteral("<out>")    ? out_
                        : text1 == QStringLiteral("<file>") ? source
                                                            : text1);
        w.CodecStartFailed = codecFailed;

        w.PushButton2_Click();

        // Exactly one plain message is shown, and the last box of all carries the application's
        // title and no icon, so a refusal is told as plain notice and not as an error report.
        QCOMPARE(PlainMessages(*h_), QStringList({message}));
        QCOMPARE(h_->dialogs.shown.last().title, app::AppTitle());
        QCOMPARE(h_->dialogs.shown.last().icon, platform::MessageIcon::None);
        QVERIFY(!w.IsConverting);
        // Only the "Done." row, which uses Option2, converts, so a.tiff appears beside the source
        // there and nowhere else. The out folder stays empty in every row.
        const bool converted = message == QStringLiteral("Done.");
        QCOMPARE(QFile::exists(src_ + QStringLiteral("/a.tiff")), converted);
        QCOMPARE(FilesIn(out_), QStringList());
    }

    void a_failure_of_any_kind_never_leaves_the_run_converting_data() {
        // Whether every box throws, or only the first.
        QTest::addColumn<bool>("everyBoxFails");
        QTest::newRow("reported_and_the_run_ends") << false;
        QTest::newRow("even_the_report_fails") << true;
    }

    void a_failure_of_any_kind_never_leaves_the_run_converting() {
        QFETCH(bool, everyBoxFails);
        app::Form1& w = *h_->window;
        int failures = 0;
        // beforeShowing runs before each box is shown, and throwing there makes that box fail.
        // With everyBoxFails false only the first box throws: "No files added." fails, and the
        // error report about it is shown. With true the report fails too, and the exception leaves
        // PushButton2_Click.
        h_->dialogs.beforeShowing = [&](const platform::MessageBoxRequest&) {
            if (everyBoxFails || failures == 0) {
                ++failures;
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            }
        };
        if (everyBoxFails) {
            QVERIFY_THROWS_EXCEPTION(std::system_error, w.PushButton2_Click());
        } else {
            w.PushButton2_Click();  // "No files added." cannot be shown
            QCOMPARE(ReportLines(*h_), QList<int>({152}));
        }
        // In both rows IsConverting must be cleared after the failure, and a second click with
        // boxes working must behave as usual, showing that no state of the failed run stays
        // behind.
        QVERIFY(!w.IsConverting);

        h_->dialogs.beforeShowing = nullptr;
        h_->dialogs.shown.clear();
        w.PushButton2_Click();
        QCOMPARE(PlainMessages(*h_), QStringList({"No files added."}));
    }

    void a_name_that_is_not_utf8_converts_and_shows_legibly() {
        app::Form1& w = *h_->window;
        // The folder's path in local 8-bit bytes. The byte "\xe9" added to it below is not valid
        // UTF-8 on its own.
        const QByteArray folder = QFile::encodeName(src_);
        const QByteArray jpeg = Jpeg(FixtureColour::YCbCr);
        {
            // The file is created with fopen on raw bytes, so Qt's name conversion plays no part
            // in making it.
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
                std::fopen((folder + "/caf\xe9.jpg").constData(), "wb"), &std::fclose);
            QVERIFY(file);
            QCOMPARE(std::fwrite(jpeg.constData(), 1, jpeg.size(), file.get()),
                     static_cast<std::size_t>(jpeg.size()));
        }
        // DecodeFileName turns the raw bytes into a QString the list can hold. The progress text
        // then shows the byte as U+FFFD, while stat checks for the output by its raw bytes, so the
        // same byte must reach the TIFF's name.
        w.ListView1->append(platform::DecodeFileName(folder + "/caf\xe9.jpg"));
        w.Option2.setChecked(true);
        QStringList shown;
        connect(&w.ProgressBar1, &app::TextProgressBar::textChanged, this,
                [&](const QString& text) { shown << text; });

        w.PushButton2_Click();

        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        QVERIFY2(shown.contains(QStringLiteral("Processing: caf\ufffd.jpg")),
                 qPrintable(shown.join(QLatin1Char('|'))));
        struct stat info {};
        QCOMPARE(::stat((folder + "/caf\xe9.tiff").constData(), &info), 0);
    }

    void converts_every_item_in_order_with_progress() {
        app::Form1& w = *h_->window;
        // One fixture per colour model. Widths 40 to 43 tell the pictures apart, and 43, the last
        // one's width, is checked on Creator at the end.
        const QList<FixtureColour> colours = {FixtureColour::YCbCr, FixtureColour::Gray,
                                              FixtureColour::Cmyk, FixtureColour::Rgb};
        QList<QByteArray> jpegs;
        for (int i = 0; i < colours.size(); ++i) {
            jpegs << Jpeg(colours[i], 40 + i, 24);
            const QString path = src_ + QStringLiteral("/p%1.jpg").arg(i + 1);
            QVERIFY(testing::WriteFile(path, jpegs.last()));
            w.ListView1->append(path);
        }
        w.Option1.setChecked(true);
        w.Text1.setText(out_);
        QStringList seen;
        // Each bar value is logged with the mouse pointer at that moment, as "value@pointer",
        // between the text changes. With four items the values are 25, 50, 75 and 100, and each
        // value is set before its item's "Processing:" text.
        connect(&w.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            seen << QString::number(value) + QLatin1Char('@') + QString::number(w.MousePointer());
        });
        connect(&w.ProgressBar1, &app::TextProgressBar::textChanged, this,
                [&](const QString& text) { seen << text; });

        w.PushButton2_Click();

        // The pointer is 11 throughout the run. Afterwards the bar goes to 0 with pointer 0, and
        // its text goes back to "Progress Bar".
        QCOMPARE(seen, QStringList({"25@11", "Processing: p1.jpg", "50@11", "Processing: p2.jpg",
                                    "75@11", "Processing: p3.jpg", "100@11", "Processing: p4.jpg",
                                    "0@0", "Progress Bar"}));
        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        QCOMPARE(ReportLines(*h_), QList<int>());
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);
        QCOMPARE(FilesIn(out_), QStringList({"p1.tiff", "p2.tiff", "p3.tiff", "p4.tiff"}));
        for (int i = 0; i < colours.size(); ++i) {
            std::vector<std::uint8_t> expected = JpegPixels(jpegs[i]);
            // For the CMYK fixture, the TIFF's samples are the complement of what libjpeg returns:
            // each is 255 - v.
            if (colours[i] == FixtureColour::Cmyk) {
                for (auto& v : expected) {
                    v = static_cast<std::uint8_t>(255 - v);
                }
            }
            QVERIFY(TiffPixels(out_ + QStringLiteral("/p%1.tiff").arg(i + 1)) == expected);
        }
        // The window keeps the last picture converted, which is p4 at width 43.
        QVERIFY(w.Creator && w.Creator->width == 43);  // the last picture stays
    }

    // The power goes off the moment "Done." shows: after the machine comes
    // back, every TIFF of the run is there and complete. Cut on an ext4 image
    // with the ioctl that stops it as a crash would, its journal unwritten.
    void converted_files_survive_a_power_cut_at_done() {
        // ScratchExt4 makes and mounts an ext4 image at "card". When it cannot, the slot is
        // skipped with the reason it gives.
        const QString mountPoint = h_->programFolder.filePath(QStringLiteral("card"));
        QVERIFY(QDir().mkpath(mountPoint));
        testing::ScratchExt4 card(h_->programFolder.filePath(QStringLiteral("card.img")),
                                  mountPoint);
        if (!card.mounted()) {
            QSKIP(qPrintable(card.whyNot()));
        }
        const QString out = mountPoint + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(out));
        ::sync();
        app::Form1& w = *h_->window;
        QList<QByteArray> jpegs;
        for (int i = 0; i < 4; ++i) {
            // Four photos 600 rows high, with widths 40, 48, 56 and 64 so that each output
            // differs.
            jpegs << Jpeg(FixtureColour::YCbCr, 40 + 8 * i, 600);
            const QString path = src_ + QStringLiteral("/p%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(path, jpegs.last()));
            w.ListView1->append(path);
        }
        w.Option1.setChecked(true);
        w.Text1.setText(out);
        bool cut = false;
        // The power is cut just before "Done." shows, at the point where the user would be told
        // the run is over. cutPower returns whether the cut took place.
        h_->dialogs.beforeShowing = [&](const platform::MessageBoxRequest& box) {
            if (box.text == QStringLiteral("Done.")) {
                cut = card.cutPower();
            }
        };

        w.PushButton2_Click();

        QCOMPARE(h_->messageTexts(), QStringList({"Done."}));
        QVERIFY(cut);
        // After the card is mounted again, each output must decode to its source's pixels. On
        // failure the index of the photo is printed.
        QVERIFY(card.remount());
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(TiffPixels(out + QStringLiteral("/p%1.tiff").arg(i)) == JpegPixels(jpegs[i]),
                     qPrintable(QString::number(i)));
        }
    }

    // Columns: the source's name in src, whether Option1 is chosen, a suffix added to the out
    // folder's text, and the path expected relative to the program folder.
    void output_path_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("option1");
        QTest::addColumn<QString>("text1Suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside_the_source") << "holiday.jpg" << false << ""
                                           << "src/holiday.tiff";
        QTest::newRow("into_the_folder") << "holiday.jpg" << true << ""
                                         << "out/holiday.tiff";
        QTest::newRow("folder_with_trailing_slash") << "holiday.jpg" << true << "/"
                                                    << "out/holiday.tiff";
        // Only the last extension is replaced: "a.b.jpg" becomes "a.b.tiff". A name that is only a
        // dot and letters, ".jpg", has no extension to replace and gains ".tiff". "scan" gains
        // ".tiff". "IMG_1.JPEG" loses its upper-case extension, and the output's is lower case.
        QTest::newRow("inner_dots_kept") << "a.b.jpg" << false << ""
                                         << "src/a.b.tiff";
        QTest::newRow("leading_dot_name_kept") << ".jpg" << false << ""
                                               << "src/.jpg.tiff";
        QTest::newRow("no_extension") << "scan" << false << ""
                                      << "src/scan.tiff";
        QTest::newRow("upper_case_jpeg") << "IMG_1.JPEG" << true << ""
                                         << "out/IMG_1.tiff";
    }

    void output_path_rule() {
        QFETCH(QString, name);
        QFETCH(bool, option1);
        QFETCH(QString, text1Suffix);
        QFETCH(QString, expected);
        app::Form1& w = *h_->window;
        QVERIFY(testing::WriteFile(src_ + QLatin1Char('/') + name, Jpeg(FixtureColour::YCbCr)));
        w.ListView1->append(src_ + QLatin1Char('/') + name);
        (option1 ? w.Option1 : w.Option2).setChecked(true);
        // The folder text is set in every row, Option2 rows too, where it must be ignored.
        w.Text1.setText(out_ + text1Suffix);
        w.PushButton2_Click();
        QCOMPARE(ReportLines(*h_), QList<int>());
        // No report may be shown, and the expected path is printed when the output is missing.
        QVERIFY2(QFile::exists(h_->programFolder.filePath(expected)), qPrintable(expected));
    }

    // A/p.jpg and B/p.jpg both map to out/p.tiff. Only one file results, and it holds the second,
    // grey picture, so the later item replaces the earlier one's output. The test chooses no
    // option, and the output still lands in the folder text's folder.
    void same_base_name_later_item_wins() {
        app::Form1& w = *h_->window;
        QVERIFY(QDir().mkpath(src_ + QStringLiteral("/A")));
        QVERIFY(QDir().mkpath(src_ + QStringLiteral("/B")));
        const QByteArray second = Jpeg(FixtureColour::Gray, 30, 20);
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/A/p.jpg"), Jpeg(FixtureColour::YCbCr)));
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/B/p.jpg"), second));
        w.ListView1->append(src_ + QStringLiteral("/A/p.jpg"));
        w.ListView1->append(src_ + QStringLiteral("/B/p.jpg"));
        w.Text1.setText(out_);
        w.PushButton2_Click();
        QCOMPARE(FilesIn(out_), QStringList({"p.tiff"}));
        QVERIFY(TiffPixels(out_ + QStringLiteral("/p.tiff")) == JpegPixels(second));
    }

    // A source that breaks while its output's file is being written leaves
    // nothing behind, and an earlier output of that name as it was.
    void broken_source_leaves_no_output_behind() {
        app::Form1& w = *h_->window;
        // A 2000 by 900 picture, cut in half, fails partway through decoding, after its output's
        // writing has begun. Both sources are that same half.
        const QByteArray large = Jpeg(FixtureColour::YCbCr, 2000, 900);
        QVERIFY(
            testing::WriteFile(src_ + QStringLiteral("/new.jpg"), large.left(large.size() / 2)));
        QVERIFY(
            testing::WriteFile(src_ + QStringLiteral("/old.jpg"), large.left(large.size() / 2)));
        // old.tiff is made beforehand from the whole JPEG, and its bytes are kept so that they can
        // be compared after the run.
        const auto earlier =
            engine::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(large.constData()),
                                static_cast<std::size_t>(large.size())});
        engine::WriteTiffFile(earlier, out_ + QStringLiteral("/old.tiff"));
        const QByteArray before = testing::ReadFile(out_ + QStringLiteral("/old.tiff"));
        w.ListView1->append(src_ + QStringLiteral("/new.jpg"));
        w.ListView1->append(src_ + QStringLiteral("/old.jpg"));
        w.Text1.setText(out_);

        w.PushButton2_Click();

        // One report for each broken source. new.tiff must not exist afterwards, and old.tiff must
        // be byte for byte as it was.
        QCOMPARE(ReportLines(*h_), QList<int>({134, 134}));
        QCOMPARE(FilesIn(out_), QStringList({"old.tiff"}));
        QCOMPARE(testing::ReadFile(out_ + QStringLiteral("/old.tiff")), before);
    }

    void bad_sources_are_reported_once_and_the_rest_converts() {
        app::Form1& w = *h_->window;
        const QByteArray good = Jpeg(FixtureColour::YCbCr);
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/first.jpg"), good));
        // Broken halfway down: several of its strips are compressed when it fails.
        const QByteArray large = Jpeg(FixtureColour::YCbCr, 2000, 700);
        QVERIFY(
            testing::WriteFile(src_ + QStringLiteral("/broken.jpg"), large.left(large.size() / 2)));
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/last.jpg"), good));
        // A file at broken.jpg's output path, which must keep its content because that source
        // fails.
        QVERIFY(testing::WriteFile(out_ + QStringLiteral("/broken.tiff"), "the user's own file"));
        // missing.jpg is never written, so it is reported as not found. It sits between the good
        // items to show that the run goes on past it.
        for (const char* name : {"first.jpg", "missing.jpg", "broken.jpg", "last.jpg"}) {
            w.ListView1->append(src_ + QLatin1Char('/') + QString::fromLatin1(name));
        }
        w.Text1.setText(out_);

        w.PushButton2_Click();

        QCOMPARE(ReportLines(*h_), QList<int>({134, 134}));
        const QStringList texts = h_->messageTexts();
        // The report's text begins with the message and the path in parentheses, then "\r\nin ",
        // the tag, " at line " and the number, then two carriage returns.
        QVERIFY(texts[0].startsWith(QStringLiteral("File not found (") + src_ +
                                    QStringLiteral("/missing.jpg)")));
        QVERIFY(texts[0].contains(QStringLiteral("\r\nin ") + kTag +
                                  QStringLiteral(" at line 134\r\r")));
        // The second report names the cut-short source and adds libjpeg's own wording in
        // parentheses.
        QVERIFY(texts[1].contains(
            QStringLiteral("broken.jpg): the file is cut short (Premature end of JPEG file)")));
        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        // first and last are converted, and no temporary is left, since FilesIn lists hidden files
        // too.
        QCOMPARE(FilesIn(out_), QStringList({"broken.tiff", "first.tiff", "last.tiff"}));
        QFile kept(out_ + QStringLiteral("/broken.tiff"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the user's own file"));
    }

    void each_file_is_read_once_data() {
        QTest::addColumn<int>("failingAt");    // which of the nine photos cannot be converted
        QTest::addColumn<QString>("failure");  // how
        QTest::newRow("cut_short_first") << 0 << "cut_short";
        QTest::newRow("cut_short_in_the_middle") << 4 << "cut_short";
        QTest::newRow("not_a_jpeg_first") << 0 << "not_a_jpeg";
    }

    // A file that fails on its own is opened once: its failure is reported as
    // it came, and the photos loaded ahead of their turn are not read again.
    void each_file_is_read_once() {
        QFETCH(int, failingAt);
        QFETCH(QString, failure);
        app::Form1& w = *h_->window;
        QStringList sources;
        QList<QByteArray> photos;
        // Nine photos of 400 + 8i by 300 pixels. The failing one is either its JPEG's first half
        // or a short text that is not a picture at all.
        for (int i = 0; i < 9; ++i) {
            sources << src_ + QStringLiteral("/%1.jpg").arg(i);
            photos << Jpeg(FixtureColour::YCbCr, 400 + 8 * i, 300);
            const QByteArray bytes = i != failingAt ? photos.last()
                                     : failure == QStringLiteral("cut_short")
                                         ? photos.last().left(photos.last().size() / 2)
                                         : QByteArray("just notes, no picture");
            QVERIFY(testing::WriteFile(sources.last(), bytes));
            w.ListView1->append(sources.last());
        }
        w.Text1.setText(out_);
        // Each source is watched before the run, so every open of it during the run is counted.
        testing::OpenCounter opens;
        for (const QString& source : sources) {
            QVERIFY(opens.watch(source));
        }

        w.PushButton2_Click();

        // Every source, the failing one included, is opened exactly once even though items are
        // loaded ahead. opensOf gives the counts joined by spaces, in the order of the list.
        QCOMPARE(opens.opensOf(sources), QStringLiteral("1 1 1 1 1 1 1 1 1"));
        QCOMPARE(ReportLines(*h_), QList<int>({134}));
        // A cut-short file and a file that is not a JPEG are both reported as "Invalid picture ("
        // with the path, then "): ". The failure is printed when the text does not match.
        QVERIFY2(
            h_->messageTexts().first().startsWith(QStringLiteral("Invalid picture (") +
                                                  sources.at(failingAt) + QStringLiteral("): ")),
            qPrintable(h_->messageTexts().first()));
        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        // Eight outputs, and none for the failing photo.
        QCOMPARE(FilesIn(out_).size(), 8);
        for (int i = 0; i < 9; ++i) {
            const QString tiff = out_ + QStringLiteral("/%1.tiff").arg(i);
            if (i == failingAt) {
                QVERIFY(!QFileInfo::exists(tiff));
            } else {
                QVERIFY2(TiffPixels(tiff) == JpegPixels(photos.at(i)), qPrintable(tiff));
            }
        }
    }

    void failed_writes_are_reported_and_the_run_goes_on() {
        app::Form1& w = *h_->window;
        const QByteArray good = Jpeg(FixtureColour::YCbCr);
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/blocked.jpg"), good));
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/fine.jpg"), good));
        // A folder at blocked.jpg's output path makes that output unwritable.
        QVERIFY(QDir().mkpath(src_ + QStringLiteral("/blocked.tiff")));  // a folder in the way
        w.ListView1->append(src_ + QStringLiteral("/blocked.jpg"));
        w.ListView1->append(src_ + QStringLiteral("/fine.jpg"));
        w.Option2.setChecked(true);

        w.PushButton2_Click();

        // One report, naming the blocked output's path. fine.jpg still converts, and src holds no
        // leftover file from the failed write.
        QCOMPARE(ReportLines(*h_), QList<int>({136}));
        QVERIFY(h_->messageTexts().first().contains(src_ + QStringLiteral("/blocked.tiff")));
        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        QVERIFY(QFile::exists(src_ + QStringLiteral("/fine.tiff")));
        QCOMPARE(FilesIn(src_), QStringList({"blocked.jpg", "fine.jpg", "fine.tiff"}));
    }

    // A JPEG with a TIFF's name, listed or not, is never overwritten by an output.
    void sources_are_never_replaced_by_outputs() {
        app::Form1& w = *h_->window;
        const QByteArray a = Jpeg(FixtureColour::YCbCr);
        const QByteArray misnamed = Jpeg(FixtureColour::Gray, 30, 20);
        const QByteArray alone = Jpeg(FixtureColour::Rgb, 20, 10);
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/a.jpg"), a));
        // a.tiff and c.tiff are JPEGs under TIFF names: a grey one and an RGB one.
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/a.tiff"), misnamed));
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/c.tiff"), alone));
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/d.jpg"), a));
        // a.jpg's output would replace the listed a.tiff, which comes later.
        for (const char* name : {"a.jpg", "a.tiff", "c.tiff", "d.jpg"}) {
            w.ListView1->append(src_ + QLatin1Char('/') + QString::fromLatin1(name));
        }
        w.Option2.setChecked(true);

        w.PushButton2_Click();

        // Three reports, in list order. a.jpg's output would replace a.tiff, which is not a TIFF.
        // a.tiff and c.tiff would each be written over themselves. d.jpg converts beside its
        // source.
        QCOMPARE(ReportLines(*h_), QList<int>({136, 136, 136}));
        const QStringList texts = h_->messageTexts();
        QVERIFY(texts[0].contains(src_ + QStringLiteral("/a.tiff: it is not a TIFF file")));
        QVERIFY(
            texts[1].contains(src_ + QStringLiteral("/a.tiff: it is the file being converted")));
        QVERIFY(
            texts[2].contains(src_ + QStringLiteral("/c.tiff: it is the file being converted")));
        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        QCOMPARE(FilesIn(src_), QStringList({"a.jpg", "a.tiff", "c.tiff", "d.jpg", "d.tiff"}));
        // Both misnamed JPEGs keep their bytes.
        QCOMPARE(testing::ReadFile(src_ + QStringLiteral("/a.tiff")), misnamed);
        QCOMPARE(testing::ReadFile(src_ + QStringLiteral("/c.tiff")), alone);
        QVERIFY(TiffPixels(src_ + QStringLiteral("/d.tiff")) == JpegPixels(a));
    }

    void neither_option_writes_nothing_and_says_so() {
        app::Form1& w = *h_->window;
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/a.jpg"), Jpeg(FixtureColour::YCbCr)));
        w.ListView1->append(src_ + QStringLiteral("/a.jpg"));
        w.Text1.setText(out_);
        // Unchecking Option1 leaves neither option chosen, as the next check confirms.
        w.Option1.setChecked(false);
        QVERIFY(!w.Option2.isChecked());
        w.PushButton2_Click();
        // A run with no option shows one report, still ends with "Done.", and writes nowhere: out
        // stays empty, and src holds only the source.
        QCOMPARE(ReportLines(*h_), QList<int>({136}));
        QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
        QCOMPARE(FilesIn(out_), QStringList());
        QCOMPARE(FilesIn(src_), QStringList({"a.jpg"}));
    }

    // Each row says what happens at a bar change during the run.
    void events_during_a_run_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("second_start_is_ignored") << "start";
        QTest::newRow("list_emptied_under_the_run") << "clear";
        QTest::newRow("window_closed_mid_run") << "close";
        // by then the items after it are being read ahead
        QTest::newRow("window_closed_at_the_second_item") << "close2";
    }

    void events_during_a_run() {
        QFETCH(QString, action);
        app::Form1& w = *h_->window;
        // The window is shown so that "close" has an open window to close.
        w.show();
        // Three items give bar values 33, 67 and 100. Two thirds rounds to 67, which "close2"
        // waits for as the second item's value.
        for (int i = 1; i <= 3; ++i) {
            const QString path = src_ + QStringLiteral("/e%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(path, Jpeg(FixtureColour::YCbCr, 400, 300)));
            w.ListView1->append(path);
        }
        w.Text1.setText(out_);
        bool acted = false;
        connect(&w.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            // Every action runs once. "close2" ignores every value but 67.
            if (acted || (action == QStringLiteral("close2") && value != 67)) {
                return;
            }
            acted = true;
            if (action == QStringLiteral("start")) {
                // A start while converting must be ignored: the one run still converts all three
                // items and shows one "Done.".
                w.PushButton2.click();
            } else if (action == QStringLiteral("clear")) {
                w.ListView1->clear();
            } else {
                // close() during the run: the run ends without a "Done." box, and the codec is
                // shut down once.
                w.close();
            }
        });

        w.PushButton2_Click();

        QVERIFY(acted);
        QVERIFY(!w.IsConverting);
        QStringList tiffs = FilesIn(out_);
        if (action == QStringLiteral("start")) {
            QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
            QCOMPARE(tiffs, QStringList({"e1.tiff", "e2.tiff", "e3.tiff"}));
        } else if (action == QStringLiteral("clear")) {
            QCOMPARE(PlainMessages(*h_), QStringList({"Done."}));
            // Emptied while the first bar value was set: the first item is gone
            // when it is read; each later one finds no count and no item.
            QCOMPARE(ReportLines(*h_), QList<int>({120, 116, 120, 116, 120}));
            QCOMPARE(tiffs, QStringList());
        } else {
            QCOMPARE(PlainMessages(*h_), QStringList());
            QCOMPARE(h_->codec.shutdowns, 1);
            // the items done, and the one under way finished or never written
            QVERIFY(tiffs.size() <= (action == QStringLiteral("close2") ? 2 : 1));
            for (const QString& name : tiffs) {
                QVERIFY(!name.startsWith(QLatin1Char('.')));  // no temporary file left
            }
        }
    }

    // What the user changes while the second item is under way: the bar
    // counts the items now listed, the destination is read for each item.
    void changes_during_a_run_data() {
        // Columns: the change made at the second bar value, the bar values expected, and the files
        // expected in out, in the other folder and in src.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<QStringList>("inOut");
        QTest::addColumn<QStringList>("inOther");
        QTest::addColumn<QStringList>("besideSources");
        const QStringList sources = {"c1.jpg", "c2.jpg", "c3.jpg", "c4.jpg"};
        // Once c4 is added, the third item's value is 75, three of the four now listed. c4 itself
        // is not converted, so the run covers the three items it began with.
        QTest::newRow("item_added")
            << "add" << QList<int>({33, 67, 75, 0})
            << QStringList({"c1.tiff", "c2.tiff", "c3.tiff"}) << QStringList() << sources;
        // The new folder text is read for c2 and c3, so c1 goes to out and the other two go to the
        // other folder.
        QTest::newRow("folder_text_changed")
            << "text1" << QList<int>({33, 67, 100, 0}) << QStringList({"c1.tiff"})
            << QStringList({"c2.tiff", "c3.tiff"}) << sources;
        // Switching to Option2 puts c2's and c3's outputs beside their sources.
        QTest::newRow("beside_the_sources_chosen")
            << "option2" << QList<int>({33, 67, 100, 0}) << QStringList({"c1.tiff"})
            << QStringList()
            << QStringList({"c1.jpg", "c2.jpg", "c2.tiff", "c3.jpg", "c3.tiff", "c4.jpg"});
    }

    void changes_during_a_run() {
        QFETCH(QString, change);
        QFETCH(QList<int>, progress);
        QFETCH(QStringList, inOut);
        QFETCH(QStringList, inOther);
        QFETCH(QStringList, besideSources);
        app::Form1& w = *h_->window;
        const QString other = h_->programFolder.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(other));
        for (int i = 1; i <= 4; ++i) {
            // c4.jpg is written for every row but listed only by the "add" change.
            const QString path = src_ + QStringLiteral("/c%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(path, Jpeg(FixtureColour::YCbCr)));
            if (i <= 3) {
                w.ListView1->append(path);
            }
        }
        w.Option1.setChecked(true);
        w.Text1.setText(out_);
        QList<int> seen;
        connect(&w.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            seen << value;
            // The second value, 67, is emitted as the second item begins.
            if (seen.size() != 2) {
                return;
            }
            if (change == QStringLiteral("add")) {
                w.ListView1->append(src_ + QStringLiteral("/c4.jpg"));
            } else if (change == QStringLiteral("text1")) {
                w.Text1.setText(other);
            } else {
                w.Option2.setChecked(true);
            }
        });

        w.PushButton2_Click();

        QCOMPARE(seen, progress);
        QCOMPARE(ReportLines(*h_), QList<int>());
        QCOMPARE(FilesIn(out_), inOut);
        QCOMPARE(FilesIn(other), inOther);
        QCOMPARE(FilesIn(src_), besideSources);
    }

    // The next item may be read while the current one is written; what
    // changed after that is read again at the item's own turn: its source, or
    // its target, which stood in the way when it was read ahead.
    void an_item_changed_before_its_turn_converts_as_it_is_then_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("source_replaced_by_another_file") << "replace";
        QTest::newRow("source_rewritten_in_place") << "rewrite";
        QTest::newRow("file_in_the_way_of_the_output_removed") << "free";
    }

    void an_item_changed_before_its_turn_converts_as_it_is_then() {
        QFETCH(QString, change);
        // Three 600 by 400 items. The change is made at bar value 67, when c2's turn comes and it
        // may already have been loaded ahead.
        app::Form1& w = *h_->window;
        for (int i = 1; i <= 3; ++i) {
            const QString path = src_ + QStringLiteral("/c%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(path, Jpeg(FixtureColour::YCbCr, 600, 400)));
            w.ListView1->append(path);
        }
        const QString source = src_ + QStringLiteral("/c2.jpg");
        const QString inTheWay = out_ + QStringLiteral("/c2.tiff");
        const bool freed = change == QStringLiteral("free");
        // Only the "free" row puts a file that is not a picture at c2's output path, where it
        // blocks the output while c2 is loaded ahead.
        QVERIFY(!freed || testing::WriteFile(inTheWay, "not a picture"));
        // The content c2.tiff must end up with: c2's own source when the blocking file is removed,
        // otherwise a 300 by 200 grey picture written in its place.
        const QByteArray now =
            freed ? testing::ReadFile(source) : Jpeg(FixtureColour::Gray, 300, 200);
        w.Text1.setText(out_);
        bool acted = false;
        connect(&w.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            if (value != 67 || acted) {
                return;
            }
            acted = true;
            if (change == QStringLiteral("rewrite")) {
                QFile file(source);
                // "rewrite" truncates and rewrites the same file in place.
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QCOMPARE(file.write(now), now.size());
            } else if (change == QStringLiteral("replace")) {
                QVERIFY(testing::WriteFile(source + QStringLiteral(".new"), now));
                // "replace" renames a new file over the source, so the path then leads to another
                // file.
                QVERIFY(std::rename(qPrintable(source + QStringLiteral(".new")),
                                    qPrintable(source)) == 0);
            } else {
                QVERIFY(QFile::remove(inTheWay));
            }
        });

        w.PushButton2_Click();

        QVERIFY(acted);
        QCOMPARE(ReportLines(*h_), QList<int>());
        QCOMPARE(FilesIn(out_), QStringList({"c1.tiff", "c2.tiff", "c3.tiff"}));
        // No report in any row, and c2's output holds the content it had at its turn.
        QVERIFY(TiffPixels(out_ + QStringLiteral("/c2.tiff")) == JpegPixels(now));
    }

    // Once "Done." shows, nothing of the run holds disk space: not the file of
    // a last item that filled the disk, which the window's last picture keeps.
    void a_full_disk_at_the_last_item_holds_no_space_after_the_run() {
        // Mounting requires root, so the slot is skipped for any other user.
        if (::geteuid() != 0) {
            QSKIP("a small file system of its own can be mounted only as root");
        }
        const QString small = h_->programFolder.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(small));
        // A 2 MiB tmpfs. The scope guard detaches it on every way out of the slot, skips included.
        if (::mount("orvandel-test", QFile::encodeName(small).constData(), "tmpfs", 0, "size=2M") !=
            0) {
            QSKIP("cannot mount a tmpfs here");
        }
        const auto unmount =
            qScopeGuard([&] { ::umount2(QFile::encodeName(small).constData(), MNT_DETACH); });
        app::Form1& w = *h_->window;
        const QString fits = src_ + QStringLiteral("/fits.jpg");
        const QString large = src_ + QStringLiteral("/large.jpg");
        QVERIFY(testing::WriteFile(fits, Jpeg(FixtureColour::YCbCr)));
        // 1024 by 1024 noise is 3 MiB of raw samples, more than the 2 MiB mount holds, so the
        // large output fills the disk. fits.jpg is listed first and fits.
        QVERIFY(testing::WriteFile(large, NoiseJpeg(1024, 1024)));
        w.ListView1->append(fits);
        w.ListView1->append(large);
        w.Text1.setText(small);
        // Free space before the run, compared with free space the moment "Done." is about to show.
        const std::uint64_t freeBefore = FreeBytes(small);
        std::optional<std::uint64_t> freeAtDone;
        h_->dialogs.beforeShowing = [&](const platform::MessageBoxRequest& box) {
            if (box.text == QStringLiteral("Done.")) {
                freeAtDone = FreeBytes(small);
            }
        };

        w.PushButton2_Click();

        QCOMPARE(ReportLines(*h_), QList<int>({136}));
        // The first box is the disk-full report. The large item's output must be gone, so only
        // fits.tiff is listed.
        QVERIFY2(h_->dialogs.shown.first().text.startsWith(QStringLiteral("Disk full")),
                 qPrintable(h_->dialogs.shown.first().text));
        QCOMPARE(FilesIn(small), QStringList({"fits.tiff"}));
        QVERIFY(freeAtDone);
        // At "Done.", the space used is exactly fits.tiff's allocation, so neither the failed file
        // nor a temporary still holds blocks.
        QCOMPARE(*freeAtDone, freeBefore - AllocatedBytes(small + QStringLiteral("/fits.tiff")));
    }

    // A load ahead whose file could not be written (a disk full for a moment)
    // costs its item nothing: at its turn the item is loaded again alone.
    void a_load_ahead_that_failed_to_write_is_loaded_again() {
        const QString source = src_ + QStringLiteral("/brief.jpg");
        const QString target = out_ + QStringLiteral("/brief.tiff");
        const QByteArray jpeg = Jpeg(FixtureColour::YCbCr, 600, 400);
        QVERIFY(testing::WriteFile(source, jpeg));
        // The load ahead is used directly here, without the window.
        engine::LookAhead lookAhead(1);
        {
            // The file size limit makes writing past 512 bytes raise SIGXFSZ. That signal's
            // default action ends the process, so a handler that only sets a flag takes its place.
            const testing::FileSizeLimit limit(512);
            // Static and atomic because a lambda without captures, which can be a plain handler,
            // cannot capture a local, and the flag is set from a signal handler. It is reset
            // because a static keeps its value across calls.
            static std::atomic<bool> refused{false};
            refused = false;
            struct sigaction noted {};
            noted.sa_handler = [](int) { refused = true; };
            QVERIFY(::sigaction(SIGXFSZ, &noted, nullptr) == 0);
            lookAhead.start(source, target);
            // Waits until the load ahead's write has actually been refused, then leaves the
            // limit's scope.
            QTRY_VERIFY(refused);
        }
        // take after the failed write must still yield a picture that SaveBitmapAs writes whole.
        const engine::Picture picture = lookAhead.take(source, target);
        QVERIFY(convert::SaveBitmapAs(&picture, target, convert::kTiffMime));
        platform::SyncNewNames();  // as a run ends, so that no later run meets this folder
        QVERIFY(TiffPixels(target) == JpegPixels(jpeg));
    }

    // Loads ahead hold two large progressive photos' coefficients side by side
    // (75 and 58 MB at work for the bench's two largest), at most 320 MB in
    // all; in a small control group, a quarter of its memory: one at a time.
    void loads_ahead_fit_two_progressive_photos_where_memory_allows_data() {
        // Columns: usable memory in MiB, the most the loads ahead may hold, and whether 75 plus 58
        // MiB fits.
        QTest::addColumn<quint64>("usableMiB");
        QTest::addColumn<quint64>("mostHeldMiB");
        QTest::addColumn<bool>("bothFit");
        // 24 << 10 is 24,576 MiB. Here the limit is 320 MiB, and in the control groups it is a
        // quarter: 256, 128 and 64 MiB. 133 MiB fits under 320 and 256 but not under 128.
        QTest::newRow("24 GiB machine") << quint64{24 << 10} << quint64{320} << true;
        QTest::newRow("1 GiB control group") << quint64{1024} << quint64{256} << true;
        QTest::newRow("512 MiB control group") << quint64{512} << quint64{128} << false;
        QTest::newRow("256 MiB control group") << quint64{256} << quint64{64} << false;
    }
    void loads_ahead_fit_two_progressive_photos_where_memory_allows() {
        QFETCH(quint64, usableMiB);
        QFETCH(quint64, mostHeldMiB);
        QFETCH(bool, bothFit);
        // The limit is computed from bytes, so the MiB columns are shifted by 20.
        const std::uint64_t mostHeld = engine::LookAhead::MostHeldBytesFor(usableMiB << 20);
        QCOMPARE(mostHeld, mostHeldMiB << 20);
        const std::uint64_t largest = std::uint64_t{75} << 20;
        const std::uint64_t next = std::uint64_t{58} << 20;
        QCOMPARE(largest + next <= mostHeld, bothFit);
    }

    // A target is what the file system says at the item's turn, also for an
    // item loaded ahead: a link re-pointed meanwhile is followed where it leads
    // then, and a TIFF made private meanwhile stays private.
    void an_items_target_is_decided_at_its_turn() {
        app::Form1& w = *h_->window;
        // Three 600 by 400 items, changed at bar value 67, when the second item begins.
        for (int i = 1; i <= 3; ++i) {
            const QString path = src_ + QStringLiteral("/c%1.jpg").arg(i);
            QVERIFY(testing::WriteFile(path, Jpeg(FixtureColour::YCbCr, 600, 400)));
            w.ListView1->append(path);
        }
        const QString before = h_->programFolder.filePath(QStringLiteral("before"));
        const QString after = h_->programFolder.filePath(QStringLiteral("after"));
        QVERIFY(QDir().mkpath(before) && QDir().mkpath(after));
        const QString link = out_ + QStringLiteral("/c2.tiff");
        // c2's output is a link to a file in "before", which does not exist yet.
        QVERIFY(QFile::link(before + QStringLiteral("/c2.tiff"), link));
        const QString replaced = out_ + QStringLiteral("/c3.tiff");
        // c3's output already exists as a four-byte little-endian TIFF header, readable by others,
        // mode 0644.
        QVERIFY(testing::WriteFile(replaced, QByteArray("II*\0", 4)));
        QVERIFY(::chmod(QFile::encodeName(replaced).constData(), 0644) == 0);
        w.Text1.setText(out_);
        bool acted = false;
        connect(&w.ProgressBar1, &QProgressBar::valueChanged, this, [&](int value) {
            if (value != 67 || acted) {
                return;
            }
            // Both later items' files are begun, where their targets led then.
            QTRY_VERIFY(UnnamedFilesOpenIn(before) == 1 && UnnamedFilesOpenIn(out_) == 1);
            // The link is pointed at "after", and c3's file is made private, after both loads
            // ahead began their files.
            QVERIFY(QFile::remove(link));
            QVERIFY(QFile::link(after + QStringLiteral("/c2.tiff"), link));
            QVERIFY(::chmod(QFile::encodeName(replaced).constData(), 0600) == 0);
            acted = true;
        });

        w.PushButton2_Click();

        QVERIFY(acted);
        // When a report is shown, its text is printed.
        QVERIFY2(ReportLines(*h_).isEmpty(), qPrintable(h_->dialogs.shown.first().text));
        // Nothing is left in "before". c2's output is written where the link leads at its turn,
        // the link itself stays in place, and c3's file keeps mode 0600.
        QCOMPARE(FilesIn(before), QStringList());
        QCOMPARE(FilesIn(after), QStringList({"c2.tiff"}));
        QCOMPARE(QFile::symLinkTarget(link), after + QStringLiteral("/c2.tiff"));
        QVERIFY(TiffPixels(link) ==
                JpegPixels(testing::ReadFile(src_ + QStringLiteral("/c2.jpg"))));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(replaced).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t{0600});
    }

    // libtiff's own reader sees what the JPEG held: the pixels, the profile,
    // both resolutions, the grey's sense and the compression's predictor.
    void run_writes_tiffs_that_libtiff_reads_as_the_sources_data() {
        // The colour and the PhotometricInterpretation libtiff must report for it: RGB for colour,
        // and min-is-black for grey.
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("photometric");
        QTest::newRow("colour") << int(FixtureColour::YCbCr) << int(PHOTOMETRIC_RGB);
        QTest::newRow("grey") << int(FixtureColour::Gray) << int(PHOTOMETRIC_MINISBLACK);
    }

    void run_writes_tiffs_that_libtiff_reads_as_the_sources() {
        QFETCH(int, colour);
        QFETCH(int, photometric);
        app::Form1& w = *h_->window;
        testing::JpegSpec spec;
        spec.colour = static_cast<FixtureColour>(colour);
        spec.width = 50;
        spec.height = 30;
        if (spec.colour == FixtureColour::Gray) {
            spec.hSampling = spec.vSampling = 1;
        }
        spec.densityUnit = 1;  // dots per inch
        spec.xDensity = 300;
        spec.yDensity = 150;
        // The ICC fixture carries the colour-space signature, four characters and padded with a
        // space for RGB, so that it matches the picture's colour model.
        spec.icc = testing::IccProfile(spec.colour == FixtureColour::Gray ? "GRAY" : "RGB ");
        const QByteArray jpeg = testing::MakeJpeg(spec);
        QVERIFY(testing::WriteFile(src_ + QStringLiteral("/scan.jpg"), jpeg));
        w.ListView1->append(src_ + QStringLiteral("/scan.jpg"));
        w.Text1.setText(out_);

        w.PushButton2_Click();

        QCOMPARE(ReportLines(*h_), QList<int>());
        // TIFFClose is the deleter, so the file is closed on every exit, failed checks included.
        const std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
            TIFFOpen(QFile::encodeName(out_ + QStringLiteral("/scan.tiff")).constData(), "r"),
            &TIFFClose);
        QVERIFY(tiff);
        // The output must be LZW with horizontal prediction, inch units, 300 and 150 as float
        // resolutions, and the JPEG's ICC profile byte for byte.
        QCOMPARE(int(TagOf<std::uint16_t>(tiff.get(), TIFFTAG_PHOTOMETRIC)), photometric);
        QCOMPARE(int(TagOf<std::uint16_t>(tiff.get(), TIFFTAG_COMPRESSION)), int(COMPRESSION_LZW));
        QCOMPARE(int(TagOf<std::uint16_t>(tiff.get(), TIFFTAG_PREDICTOR)),
                 int(PREDICTOR_HORIZONTAL));
        QCOMPARE(int(TagOf<std::uint16_t>(tiff.get(), TIFFTAG_RESOLUTIONUNIT)), int(RESUNIT_INCH));
        QCOMPARE(TagOf<float>(tiff.get(), TIFFTAG_XRESOLUTION), 300.0F);
        QCOMPARE(TagOf<float>(tiff.get(), TIFFTAG_YRESOLUTION), 150.0F);
        std::uint32_t iccSize = 0;
        void* icc = nullptr;
        // The profile is read as a count and a pointer. The pointer belongs to libtiff and stays
        // valid while the file is open.
        QVERIFY(TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) == 1);
        QCOMPARE(QByteArray(static_cast<const char*>(icc), static_cast<qsizetype>(iccSize)),
                 spec.icc);

        std::vector<std::uint32_t> rgba(std::size_t{50} * 30);
        // Top-left orientation gives rows in the same order as the reference decode.
        QVERIFY(TIFFReadRGBAImageOriented(tiff.get(), 50, 30, rgba.data(), ORIENTATION_TOPLEFT,
                                          0) == 1);
        const testing::ReferenceDecode reference = testing::DecodeWithLibjpeg(jpeg);
        int differing = 0;
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            // A grey reference has one channel, which must appear as red, green and blue alike.
            const std::uint8_t* p = reference.pixels.data() + i * reference.channels;
            const std::uint8_t red = p[0];
            const std::uint8_t green = reference.channels == 1 ? p[0] : p[1];
            const std::uint8_t blue = reference.channels == 1 ? p[0] : p[2];
            if (TIFFGetR(rgba[i]) != red || TIFFGetG(rgba[i]) != green ||
                TIFFGetB(rgba[i]) != blue) {
                ++differing;
            }
        }
        // All 1,500 pixels must match exactly.
        QCOMPARE(differing, 0);
    }

private:
    // Rebuilt by init before every slot.
    std::unique_ptr<WindowHarness> h_;
    QString out_;
    QString src_;
};

QTEST_MAIN(ConversionRunTest)
#include "test_conversion_run.moc"
