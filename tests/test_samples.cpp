/*
 * Tests how the main window provides sample files: at load it copies the program's Samples folder
 * into a per-user folder and records the copied paths as scrambled text under "Snapshot" in the
 * store. PushButton7_Click lists the recorded files and asks whether to open the folder.
 * WindowHarness supplies a temporary program folder, a store, fake dialogs that answer from a
 * queue and a fake shell, and h.load() is called again to simulate a later start. The helpers
 * below create samples, read folders back and unscramble the record with the default key.
 */
#include "app/error_report.h"
#include "app/main_window.h"
#include "platform/file_name.h"
#include "samples/scramble.h"
#include "support/file_size_limit.h"
#include "support/jpeg_fixtures.h"
#include "support/window_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

using testing::WindowHarness;

namespace {

// The first dialog's text must match this string exactly.
const QString kQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// The files are created empty. A failed QVERIFY inside this helper returns only from the helper,
// but QTest still records the failure.
void MakeSamples(WindowHarness& h, const QStringList& names) {
    QDir(h.programFolder.path()).mkpath(QStringLiteral("Samples"));
    for (const QString& name : names) {
        QFile file(h.programFolder.filePath(QStringLiteral("Samples/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void WriteSample(WindowHarness& h, const QString& name, const QByteArray& bytes) {
    QDir(h.programFolder.path()).mkpath(QStringLiteral("Samples"));
    QVERIFY(testing::WriteFile(h.programFolder.filePath(QStringLiteral("Samples/") + name), bytes));
}

// The listing includes hidden entries and is sorted by name, so a leftover temporary file or
// folder would show up in comparisons.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing record reads as the empty default and unscrambles from that.
QString RecordedSamples(const WindowHarness& h) {
    return samples::UnscrambleText(h.store().read(QStringLiteral("Snapshot"), {}),
                                   samples::kDefaultSnapshotKey);
}

// The check matches an error-report dialog whose text names the load routine at the given line,
// followed by two carriage returns.
bool ReportedAtLoad(const WindowHarness& h, int line) {
    const QString where = QStringLiteral("in Kestrune2021/08/31.Form1.Form_Load at line ") +
                          QString::number(line) + QStringLiteral("\r\r");
    for (const auto& box : h.dialogs.shown) {
        if (box.title == app::kErrorReportTitle && box.text.contains(where)) {
            return true;
        }
    }
    return false;
}

}  // namespace

class SamplesTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so the per-user sample copy never touches
    // the user's real data folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The rows cover every code from 1 to 255, non-Latin scripts, an emoji, a decoded name that
    // keeps an escaped byte, and a record with 2000 entries.
    void scrambling_round_trips_data() {
        QTest::addColumn<QString>("text");
        QString everyCode;
        for (char16_t c = 1; c <= 255; ++c) {
            everyCode.append(QChar(c));
        }
        QTest::newRow("every_code_from_1_to_255") << everyCode;
        QTest::newRow("cyrillic_path") << QStringLiteral("/home/юля/Фото/лето.jpg");
        QTest::newRow("cjk_and_arabic") << QStringLiteral("/照片/صور/写真.jpg|/b.jpg");
        QTest::newRow("emoji") << QStringLiteral("/pics/🌅 sunset.jpg");
        QTest::newRow("latin1_byte_kept_from_a_file_name")
            << platform::DecodeFileName("/pics/caf\xe9.jpg|/b.jpg");
        QTest::newRow("long_record") << QStringLiteral("/photos/IMG_0001.jpg|").repeated(2000);
    }

    // For each key, including a one-character key, the scrambled text has one character per
    // encoded byte. Every character lies in 1..255, and unscrambling restores the text exactly.
    void scrambling_round_trips() {
        QFETCH(QString, text);
        for (const QString& key :
             {samples::kDefaultSnapshotKey, QStringLiteral("ключ"), QStringLiteral("x")}) {
            const QString scrambled = samples::ScrambleText(text, key);
            QCOMPARE(scrambled.size(), platform::EncodeFileName(text).size());
            for (const QChar c : scrambled) {
                QVERIFY(c.unicode() >= 1 && c.unicode() <= 255);
            }
            QCOMPARE(samples::UnscrambleText(scrambled, key), text);
        }
    }

    void scrambling_shifts_by_the_key_bytes() {
        // 'A' 65 + 'l' 108 = 173 and 'z' 122 + 'a' 97 = 219; "È" is C3 88 in UTF-8:
        // C3 + 'n' 110 = 305, past 255, so 50; 88 + 110 = 246.
        QCOMPARE(samples::ScrambleText(QStringLiteral("Az"), QStringLiteral("la")),
                 QString() + QChar(173) + QChar(219));
        // Subtracting 255 rather than 256 (305 - 255 = 50) keeps every result within 1..255, so no
        // zero code appears.
        QCOMPARE(samples::ScrambleText(QStringLiteral("\u00c8"), QStringLiteral("nn")),
                 QString() + QChar(50) + QChar(246));
    }

    void first_start_records_and_the_button_loads() {
        WindowHarness h;
        MakeSamples(h, {"b.jpg", "a.jpg", "notes.txt"});
        app::Form1& w = h.load();
        QVERIFY(!h.store().read(QStringLiteral("Snapshot"), {}).isEmpty());
        // The queued answers are No and then Yes, so the first question leaves the folder unopened
        // and the second opens it.
        h.dialogs.answers << platform::MessageAnswer::No << platform::MessageAnswer::Yes;

        QTest::mouseClick(&w.PushButton7, Qt::LeftButton);
        const QString folder = h.userSamples();
        const QStringList samples = {folder + "/a.jpg", folder + "/b.jpg", folder + "/notes.txt"};
        // All files are listed, not only images, and they are sorted by name even though they were
        // created in another order.
        QCOMPARE(testing::ListItems(w), samples);
        QCOMPARE(h.dialogs.shown.size(), 1);
        QCOMPARE(h.dialogs.shown.first().text, kQuestion);
        QCOMPARE(h.dialogs.shown.first().buttons, platform::MessageButtons::YesNo);
        QCOMPARE(h.dialogs.shown.first().icon, platform::MessageIcon::None);
        QCOMPARE(h.shell.opened, QStringList());

        w.PushButton7_Click();  // all listed already: nothing more, but the question again
        QCOMPARE(testing::ListItems(w), samples);
        QCOMPARE(h.dialogs.shown.size(), 2);
        QCOMPARE(h.shell.opened, QStringList({folder}));

        // After b.jpg is removed, PushButton6_Click and another PushButton7 click must list only
        // the files still present.
        QVERIFY(QFile::remove(folder + "/b.jpg"));
        w.PushButton6_Click();
        w.PushButton7_Click();
        QCOMPARE(testing::ListItems(w), QStringList({folder + "/a.jpg", folder + "/notes.txt"}));
    }

    // Each user converts a copy of the samples of their own; a record an
    // earlier version took of a program's Samples folder is taken again from
    // the copy, any other record is kept.
    void the_samples_are_the_users_own_copy_data() {
        // The placeholders are replaced in the test with the program folder, another temporary
        // folder or the user's copy.
        QTest::addColumn<QString>("stored");  // the record before the start
        QTest::addColumn<bool>("copyThere");  // the user's copy before the start
        QTest::addColumn<bool>("recordsTheCopy");
        QTest::newRow("fresh_start_copies_and_records_the_copy") << "" << false << true;
        QTest::newRow("record_of_this_program_folder_is_taken_again")
            << "<program>/Samples/a.jpg|<program>/Samples/b.jpg" << true << true;
        QTest::newRow("record_of_a_removed_build_tree_is_taken_again")
            << "/gone/build/Samples/a.jpg|/gone/build/Samples/b.jpg" << true << true;
        QTest::newRow("record_beside_another_orvandel_is_taken_again")
            << "<elsewhere>/lib/orvandel/Samples/older.jpg" << true << true;
        QTest::newRow("missing_copy_is_filled_again")
            << "<copy>/a.jpg|<copy>/b.jpg" << false << true;
        QTest::newRow("foreign_record_is_kept") << "<elsewhere>/mine.jpg" << true << false;
        QTest::newRow("a_samples_folder_of_the_users_own_is_kept")
            << "<elsewhere>/Samples/mine.jpg" << true << false;
        QTest::newRow("partly_foreign_record_is_kept")
            << "<program>/Samples/a.jpg|<elsewhere>/mine.jpg" << true << false;
    }

    void the_samples_are_the_users_own_copy() {
        QFETCH(QString, stored);
        QFETCH(bool, copyThere);
        QFETCH(bool, recordsTheCopy);
        WindowHarness h;
        const QByteArray jpeg = testing::MakeJpeg({});
        WriteSample(h, QStringLiteral("a.jpg"), jpeg);
        WriteSample(h, QStringLiteral("b.jpg"), jpeg);
        QTemporaryDir elsewhere;
        const QString other = elsewhere.filePath(QStringLiteral("lib/orvandel"));
        QVERIFY(QDir().mkpath(other + QStringLiteral("/Samples")));
        QVERIFY(QDir().mkpath(elsewhere.filePath(QStringLiteral("Samples"))));
        for (const char* name : {"lib/orvandel/Samples/older.jpg", "lib/orvandel/orvandel",
                                 "mine.jpg", "Samples/mine.jpg"}) {
            QVERIFY(testing::WriteFile(elsewhere.filePath(name), jpeg));
        }
        // An executable file beside that other Samples folder makes it count as another install,
        // so a record pointing into it is taken again.
        QVERIFY(QFile::setPermissions(other + QStringLiteral("/orvandel"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString copy = h.userSamples();
        stored.replace(QStringLiteral("<program>"), h.programFolder.path())
            .replace(QStringLiteral("<elsewhere>"), elsewhere.path())
            .replace(QStringLiteral("<copy>"), copy);
        if (!stored.isEmpty()) {
            h.store().write(QStringLiteral("Snapshot"),
                            samples::ScrambleText(stored, samples::kDefaultSnapshotKey));
        }
        if (copyThere) {  // as an earlier start of this version left it
            QVERIFY(QDir().mkpath(copy));
            QVERIFY(testing::WriteFile(copy + QStringLiteral("/a.jpg"), jpeg));
            QVERIFY(testing::WriteFile(copy + QStringLiteral("/b.jpg"), jpeg));
        }

        app::Form1& w = h.load();
        QCOMPARE(h.messageTexts(), QStringList());
        QCOMPARE(FilesIn(copy), QStringList({"a.jpg", "b.jpg"}));
        QCOMPARE(Contents(copy + QStringLiteral("/b.jpg")), jpeg);
        // The copy's parent folder must hold only Samples, with no temporary folder left behind.
        QCOMPARE(FilesIn(copy + QStringLiteral("/..")), QStringList({"Samples"}));
        if (!copyThere) {  // made as any folder of the user's, with the umask's mode
            // umask(0) returns the current mask, which the next call restores. With a mask of 022,
            // for example, the folder must have mode 0755.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            struct stat made {};
            QCOMPARE(::stat(QFile::encodeName(copy).constData(), &made), 0);
            QCOMPARE(made.st_mode & 07777, 0777 & ~mask);
        }
        const QStringList copied = {copy + "/a.jpg", copy + "/b.jpg"};
        // Either the record is replaced by the copy's paths joined with '|', or the stored text is
        // left unchanged.
        QCOMPARE(RecordedSamples(h), recordsTheCopy ? copied.join(QLatin1Char('|')) : stored);

        h.dialogs.answers << platform::MessageAnswer::Yes;
        w.PushButton7_Click();
        QCOMPARE(h.shell.opened, QStringList({copy}));
        if (recordsTheCopy) {
            QCOMPARE(testing::ListItems(w), copied);
            w.Option2.setChecked(true);
            w.PushButton2_Click();
            QCOMPARE(h.messageTexts().last(), QStringLiteral("Done."));
            // Converting writes the TIFFs into the user's copy, and the program's own Samples
            // folder keeps only its two JPEGs.
            QCOMPARE(FilesIn(copy), QStringList({"a.jpg", "a.tiff", "b.jpg", "b.tiff"}));
            QCOMPARE(FilesIn(h.programFolder.filePath(QStringLiteral("Samples"))),
                     QStringList({"a.jpg", "b.jpg"}));
        } else {
            // A kept record is listed exactly as stored, paths outside the copy included.
            QCOMPARE(testing::ListItems(w), stored.split(QLatin1Char('|')));
        }
    }

    // The copy is renamed into place only once it is whole: one cut short
    // leaves nothing behind, and the next start copies again.
    void a_copy_cut_short_leaves_no_samples_folder() {
        WindowHarness h;
        WriteSample(h, QStringLiteral("a.jpg"), QByteArray(100, 'a'));
        WriteSample(h, QStringLiteral("b.jpg"), QByteArray(64 * 1024, 'b'));
        const QString data = QFileInfo(h.userSamples()).path();
        {
            // b.jpg is 64 KiB, twice the 32 KiB limit, so the copy fails during load. The limit
            // ends with the scope, before the second load.
            const testing::FileSizeLimit full(32 * 1024);
            h.load();
        }
        QVERIFY(ReportedAtLoad(h, 106));
        QCOMPARE(FilesIn(data), QStringList());
        // The read gives an empty text rather than the "absent" default passed in.
        QCOMPARE(h.store().read(QStringLiteral("Snapshot"), QStringLiteral("absent")), QString());

        h.dialogs.shown.clear();
        h.load();
        QCOMPARE(h.messageTexts(), QStringList());
        QCOMPARE(FilesIn(data), QStringList({"Samples"}));
        // The second start copies again in full and records both copied paths.
        QCOMPARE(Contents(h.userSamples() + QStringLiteral("/b.jpg")), QByteArray(64 * 1024, 'b'));
        QCOMPARE(RecordedSamples(h), h.userSamples() + "/a.jpg|" + h.userSamples() + "/b.jpg");
    }

    void the_record_is_taken_once() {
        WindowHarness h;
        MakeSamples(h, {"a.jpg"});
        h.load();
        const QString first = h.store().read(QStringLiteral("Snapshot"), {});
        // The second load must not take a new record, so later.jpg is neither recorded nor listed.
        MakeSamples(h, {"later.jpg"});
        app::Form1& again = h.load();
        QCOMPARE(h.store().read(QStringLiteral("Snapshot"), {}), first);
        again.PushButton7_Click();
        QCOMPARE(again.ListView1->itemCount(), 1);
    }

    void no_samples_folder_records_nothing_and_still_asks() {
        WindowHarness h;
        app::Form1& w = h.load();
        // Without a Samples folder the read again gives an empty text, not the default. The button
        // lists nothing but still asks the question once.
        QCOMPARE(h.store().read(QStringLiteral("Snapshot"), QStringLiteral("absent")), QString());
        w.PushButton7_Click();
        QCOMPARE(w.ListView1->itemCount(), 0);
        QCOMPARE(h.dialogs.shown.size(), 1);
    }

    void the_key_is_a_setting_the_program_only_reads() {
        WindowHarness h;
        MakeSamples(h, {"a.jpg"});
        // The record is scrambled with this key instead of the default, and the store still holds
        // the key unchanged afterwards.
        h.store().write(QStringLiteral("SnapshotKey"), QStringLiteral("another key"));
        app::Form1& w = h.load();
        const QString stored = h.store().read(QStringLiteral("Snapshot"), {});
        QCOMPARE(samples::UnscrambleText(stored, QStringLiteral("another key")),
                 h.userSamples() + QStringLiteral("/a.jpg"));
        w.PushButton7_Click();
        QCOMPARE(w.ListView1->itemCount(), 1);
        QCOMPARE(h.store().read(QStringLiteral("SnapshotKey"), {}), QStringLiteral("another key"));

        WindowHarness fresh;
        // A fresh store has no SnapshotKey, so the read returns the default passed in.
        fresh.load();
        QCOMPARE(fresh.store().read(QStringLiteral("SnapshotKey"), QStringLiteral("absent")),
                 QStringLiteral("absent"));
    }
};

QTEST_MAIN(SamplesTest)
#include "test_samples.moc"
