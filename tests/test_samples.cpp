#include "app/main_window.h"
#include "platform/file_name.h"
#include "samples/scramble.h"
#include "support/window_harness.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

using testing::WindowHarness;

namespace {

const QString kQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

void MakeSamples(WindowHarness& h, const QStringList& names) {
    QDir(h.programFolder.path()).mkpath(QStringLiteral("Samples"));
    for (const QString& name : names) {
        QFile file(h.programFolder.filePath(QStringLiteral("Samples/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

}  // namespace

class SamplesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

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
        QCOMPARE(samples::ScrambleText(QStringLiteral("\u00c8"), QStringLiteral("nn")),
                 QString() + QChar(50) + QChar(246));
    }

    void first_start_records_and_the_button_loads() {
        WindowHarness h;
        MakeSamples(h, {"b.jpg", "a.jpg", "notes.txt"});
        app::Form1& w = h.load();
        QVERIFY(!h.store().read(QStringLiteral("Snapshot"), {}).isEmpty());
        h.dialogs.answers << platform::MessageAnswer::No << platform::MessageAnswer::Yes;

        QTest::mouseClick(&w.PushButton7, Qt::LeftButton);
        const QString folder = h.programFolder.filePath(QStringLiteral("Samples"));
        const QStringList samples = {folder + "/a.jpg", folder + "/b.jpg", folder + "/notes.txt"};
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

        QVERIFY(QFile::remove(folder + "/b.jpg"));
        w.PushButton6_Click();
        w.PushButton7_Click();
        QCOMPARE(testing::ListItems(w), QStringList({folder + "/a.jpg", folder + "/notes.txt"}));
    }

    void the_record_is_taken_once() {
        WindowHarness h;
        MakeSamples(h, {"a.jpg"});
        h.load();
        const QString first = h.store().read(QStringLiteral("Snapshot"), {});
        MakeSamples(h, {"later.jpg"});
        app::Form1& again = h.load();
        QCOMPARE(h.store().read(QStringLiteral("Snapshot"), {}), first);
        again.PushButton7_Click();
        QCOMPARE(again.ListView1->itemCount(), 1);
    }

    void no_samples_folder_records_nothing_and_still_asks() {
        WindowHarness h;
        app::Form1& w = h.load();
        QCOMPARE(h.store().read(QStringLiteral("Snapshot"), QStringLiteral("absent")), QString());
        w.PushButton7_Click();
        QCOMPARE(w.ListView1->itemCount(), 0);
        QCOMPARE(h.dialogs.shown.size(), 1);
    }

    void the_key_is_a_setting_the_program_only_reads() {
        WindowHarness h;
        MakeSamples(h, {"a.jpg"});
        h.store().write(QStringLiteral("SnapshotKey"), QStringLiteral("another key"));
        app::Form1& w = h.load();
        const QString stored = h.store().read(QStringLiteral("Snapshot"), {});
        QCOMPARE(samples::UnscrambleText(stored, QStringLiteral("another key")),
                 h.programFolder.filePath(QStringLiteral("Samples/a.jpg")));
        w.PushButton7_Click();
        QCOMPARE(w.ListView1->itemCount(), 1);
        QCOMPARE(h.store().read(QStringLiteral("SnapshotKey"), {}), QStringLiteral("another key"));

        WindowHarness fresh;
        fresh.load();
        QCOMPARE(fresh.store().read(QStringLiteral("SnapshotKey"), QStringLiteral("absent")),
                 QStringLiteral("absent"));
    }
};

QTEST_MAIN(SamplesTest)
#include "test_samples.moc"
