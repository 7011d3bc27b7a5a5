/*
 * Drives the main window through WindowHarness to check how the folder box Text1, the browse
 * button PushButton9 and the options Option1 and Option2 keep their values in the settings store.
 * Each test loads a fresh window from the harness, acts on the widgets with QTest, then reads the
 * store and the harness's record of dialogs shown and folder requests made. In the
 * unwritable-store tests the harness's settings folder is replaced by a plain file, so every later
 * save fails and the error report is taken instead. initTestCase turns on QStandardPaths test mode
 * before any of this.
 */
#include "app/error_report.h"
#include "support/window_harness.h"

#include <QStandardPaths>
#include <QTest>

using testing::WindowHarness;

class OutputDestinationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test. QStandardPaths then resolves to test-only locations, so no test
    // reads or writes the user's real settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void typing_stores_every_prefix() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Cleared before the listener is connected, so the list starts from an empty box and any
        // text the window loaded is not counted.
        w.Text1.clear();
        QStringList stored;
        // The store is read inside each textChanged emission, so the list shows what had been
        // saved when that keystroke's change was signalled. A keystroke that saved nothing would
        // add "<absent>".
        connect(&w.Text1, &QLineEdit::textChanged, this, [&] {
            stored << h.store().read(QStringLiteral("Text1"), QStringLiteral("<absent>"));
        });
        QTest::keyClicks(&w.Text1, QStringLiteral("/tmp/x"));
        // Six keystrokes give six prefixes, one saved per keystroke, in typing order.
        QCOMPARE(stored, QStringList({"/", "/t", "/tm", "/tmp", "/tmp/", "/tmp/x"}));
    }

    // The folder box stores its text at every keystroke: a store that cannot
    // be written is reported the first time only, and the text still counts.
    void unwritable_store_is_reported_once_while_typing() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The settings folder is deleted and an empty file is put at its path, so the store has no
        // folder it can write into.
        QVERIFY(QDir(h.settingsFolder.path()).removeRecursively());
        QFile blocker(h.settingsFolder.path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        w.Text1.clear();
        QTest::keyClicks(&w.Text1, QStringLiteral("/tmp/x"));
        // One more change after the six keystrokes. The count below stays 1, so only the first of
        // the seven failed saves is reported.
        w.Text1.setText(QStringLiteral("/photos/"));

        QCOMPARE(h.dialogs.shown.size(), 1);
        QCOMPARE(h.dialogs.shown.first().title, app::kErrorReportTitle);
        QVERIFY(h.dialogs.shown.first().text.contains(
            QStringLiteral("in Kestrune2021/08/31.Form1.Text1_Change at line 100\r\r")));
        QVERIFY(h.dialogs.shown.first().text.contains(QStringLiteral("Brightfen.ini")));
        // The box keeps the last text even though none of it could be saved.
        QCOMPARE(w.Text1.text(), QStringLiteral("/photos/"));
    }

    void browse_button_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("text1");
        QTest::addColumn<QString>("lastFolderDot");
        // Each row gives the folder the harness's dialog returns, the box text expected
        // afterwards, and the LastFolderDot value expected afterwards. A chosen folder gets one
        // trailing slash in the box: "/photos/out" becomes "/photos/out/", while LastFolderDot
        // keeps it without.
        QTest::newRow("folder_gets_a_trailing_slash") << "/photos/out"
                                                      << "/photos/out/"
                                                      << "/photos/out";
        // The root already ends in a slash, so none is added: "/" stays "/" in both places.
        QTest::newRow("root_keeps_its_one_slash") << "/"
                                                  << "/"
                                                  << "/";
        // An empty result is a cancelled dialog. The box keeps the stored "/before/", and
        // LastFolderDot keeps "/remembered".
        QTest::newRow("cancel_changes_nothing") << ""
                                                << "/before/"
                                                << "/remembered";
    }

    void browse_button() {
        QFETCH(QString, chosen);
        QFETCH(QString, text1);
        QFETCH(QString, lastFolderDot);
        WindowHarness h;
        // Seeded before load so the window starts from these values. LastFolder holds a different
        // value to show that the button neither starts from that key nor writes it.
        h.store().write(QStringLiteral("LastFolderDot"), QStringLiteral("/remembered"));
        h.store().write(QStringLiteral("LastFolder"), QStringLiteral("/other"));
        h.store().write(QStringLiteral("Text1"), QStringLiteral("/before/"));
        app::Form1& w = h.load();
        // The answer for the one folder dialog that the click opens.
        h.dialogs.folderResults << chosen;

        QTest::mouseClick(&w.PushButton9, Qt::LeftButton);

        // The dialog starts at the folder last chosen here, not at the text.
        QCOMPARE(h.dialogs.folderRequests.size(), 1);
        QCOMPARE(h.dialogs.folderRequests.first().first, QStringLiteral("Please select folder:"));
        // The second member of the request is the start folder. It is the remembered LastFolderDot
        // value, not the box's "/before/".
        QCOMPARE(h.dialogs.folderRequests.first().second, QStringLiteral("/remembered"));
        QCOMPARE(w.Text1.text(), text1);
        QCOMPARE(h.store().read(QStringLiteral("Text1"), {}), text1);
        QCOMPARE(h.store().read(QStringLiteral("LastFolderDot"), {}), lastFolderDot);
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), {}), QStringLiteral("/other"));
        // No row, not even the cancel, leads to an error report.
        QCOMPARE(h.dialogs.shown.size(), 0);
    }

    void a_failing_store_is_reported_at_its_step() {
        WindowHarness h;
        app::Form1& w = h.load();
        h.dialogs.folderResults << QStringLiteral("/photos");
        QVERIFY(QDir(h.settingsFolder.path()).removeRecursively());
        QFile blocker(h.settingsFolder.path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The handler is called directly, with the store already unwritable and one folder answer
        // queued.
        w.PushButton9_Click();
        QVERIFY(!h.dialogs.shown.isEmpty());
        // The first report shown comes from the click handler itself, at its own step.
        QVERIFY(h.dialogs.shown.first().text.contains(
            QStringLiteral("in Kestrune2021/08/31.Form1.PushButton9_Click at line 104\r\r")));
        QCOMPARE(w.Text1.text(), QStringLiteral("/photos/"));  // the handler went on
    }

    void options_switch_frame2_and_keep_the_text() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.Text1.setText(QStringLiteral("/keep/"));
        w.Option2.setChecked(true);
        // Checking Option2 disables Frame2 and saves both options, each as the string "False" or
        // "True".
        QVERIFY(!w.Frame2.isEnabled());
        QCOMPARE(h.store().read(QStringLiteral("Option1"), {}), QStringLiteral("False"));
        QCOMPARE(h.store().read(QStringLiteral("Option2"), {}), QStringLiteral("True"));
        // Option2 reads "False" afterwards, so checking Option1 clears it, and Frame2 is enabled
        // again.
        w.Option1.setChecked(true);
        QVERIFY(w.Frame2.isEnabled());
        QCOMPARE(w.Text1.text(), QStringLiteral("/keep/"));
        QCOMPARE(h.store().read(QStringLiteral("Option1"), {}), QStringLiteral("True"));
        QCOMPARE(h.store().read(QStringLiteral("Option2"), {}), QStringLiteral("False"));
    }
};

// QTEST_MAIN builds a full application object, which the window's widgets need. The moc output for
// this Q_OBJECT class follows.
QTEST_MAIN(OutputDestinationTest)
#include "test_output_destination.moc"
