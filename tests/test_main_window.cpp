/*
 * Drives the main window, app::Form1, through Qt Test and checks its start-up, settings, layout,
 * accessibility, keyboard handling, pointers and message boxes. Most tests build a WindowHarness,
 * get the window from h.load(), act on it, then compare the widgets, the settings store or the
 * boxes the harness recorded in h.dialogs.shown. Helpers in the anonymous namespace read those
 * records (ReportedAt), count paintings (PaintRecorder), build cursor files and list items, and
 * map the names used in data rows to widgets. Each data-driven test pairs a _data slot with a slot
 * of the same stem, which fetches the columns in declared order. The real_boxes tests use
 * platform::QtDialogs instead and close each modal box from a 10 ms QTimer so that the blocking
 * call returns.
 */
#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "platform/qt_dialogs.h"
#include "support/jpeg_fixtures.h"
#include "support/qt_language.h"
#include "support/window_harness.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <map>

using testing::WindowHarness;

namespace {

// Marks "no value" in a data column: the tests skip writing a key that holds it. Passed as the
// default to store().read, it also makes an unwritten key read back as this text, so it stays
// distinct from a key stored as an empty string.
const QString kAbsent = QStringLiteral("<absent>");

bool ReportedAt(const WindowHarness& h, const QString& procedure, int line) {
    const QString where = QStringLiteral("in Kestrune2021/08/31.Form1.") + procedure +
                          QStringLiteral(" at line ") + QString::number(line) +
                          QStringLiteral("\r\r");
    for (const auto& box : h.dialogs.shown) {
        if (box.title == app::kErrorReportTitle && box.text.contains(where)) {
            return true;
        }
    }
    return false;
}

// Counts the progress bar's paintings and keeps the text of the last one.
class PaintRecorder : public QObject {
public:
    // Installs itself as the bar's event filter when constructed, so only paint events after
    // construction are counted.
    explicit PaintRecorder(app::TextProgressBar& bar) : bar_(bar) { bar.installEventFilter(this); }

    int count = 0;
    QString lastText;

protected:
    // Reads the text at paint time, so lastText is what was actually painted, not merely what was
    // last set. Returning false lets the bar paint as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &bar_ && event->type() == QEvent::Paint) {
            ++count;
            lastText = bar_.text();
        }
        return false;
    }

private:
    app::TextProgressBar& bar_;
};

// A cursor file: a diagonal line, with the given hot spot.
QByteArray CursorFile(QPoint hotSpot) {
    // A transparent 32 by 32 image with one black diagonal; only the hot spot varies between
    // calls, and hand_cursor_file reads it back as (5, 2).
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int i = 0; i < 32; ++i) {
        image.setPixel(i, i, qRgba(0, 0, 0, 255));
    }
    return testing::IconFile(image, hotSpot);
}

// What assistive tools reach of the window, by the name a row gives it.
QAccessibleInterface* AccessibleOf(app::Form1& w, const QString& what) {
    // Returns the first child whose role is ListItem, so a header or other non-item children are
    // skipped. If the list has no items yet, this returns nullptr, which the caller checks.
    if (what == QStringLiteral("list_item")) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.ListView1->widget());
        for (int i = 0; i < list->childCount(); ++i) {
            if (list->child(i)->role() == QAccessible::ListItem) {
                return list->child(i);
            }
        }
        return nullptr;
    }
    // at() throws for a name missing from this map, so a misspelt control in a data row fails
    // loudly instead of reading the wrong widget.
    const std::map<QString, QWidget*> widgets = {{QStringLiteral("window"), &w},
                                                 {QStringLiteral("list"), w.ListView1->widget()},
                                                 {QStringLiteral("Text1"), &w.Text1},
                                                 {QStringLiteral("PushButton9"), &w.PushButton9},
                                                 {QStringLiteral("Option1"), &w.Option1},
                                                 {QStringLiteral("Option2"), &w.Option2},
                                                 {QStringLiteral("ProgressBar1"), &w.ProgressBar1}};
    return QAccessible::queryAccessibleInterface(widgets.at(what));
}

// The controls the keyboard rows speak of, by name.
std::map<QString, QWidget*> KeyboardControls(app::Form1& w) {
    // The names here are the ones the focus and focusAfter columns of keyboard_data use.
    return {{QStringLiteral("list"), w.ListView1->widget()},
            {QStringLiteral("Option1"), &w.Option1},
            {QStringLiteral("Option2"), &w.Option2},
            {QStringLiteral("Text1"), &w.Text1},
            {QStringLiteral("PushButton6"), &w.PushButton6},
            {QStringLiteral("PushButton7"), &w.PushButton7},
            {QStringLiteral("PushButton9"), &w.PushButton9}};
}

// Returns "elsewhere" when none of these controls has focus. No row expects that value, so a lost
// focus shows up in the failure message under that name.
QString NameOfFocus(app::Form1& w) {
    for (const auto& [name, widget] : KeyboardControls(w)) {
        if (widget->hasFocus()) {
            return name;
        }
    }
    return QStringLiteral("elsewhere");
}

// Items written by letter: a and b short paths, c one far wider than the list.
QStringList ItemsByLetter(const QString& letters) {
    // Letter c yields "/p/" plus 200 c's plus ".jpg", 207 characters in all. Other letters yield a
    // short path such as "/p/a.jpg". The same call builds both the list's contents and the
    // expected order, so "bac" compares like for like.
    QStringList items;
    for (const QChar letter : letters) {
        items << (letter == QLatin1Char('c')
                      ? QStringLiteral("/p/") + QString(200, QLatin1Char('c')) +
                            QStringLiteral(".jpg")
                      : QStringLiteral("/p/") + letter + QStringLiteral(".jpg"));
    }
    return items;
}

// The width of the box shown while `show` runs, closed as soon as it is seen.
template <typename Show>
int WidthOfBoxShown(QObject* context, Show show) {
    // Stays 0 if no QMessageBox became the active modal widget while show ran.
    int width = 0;
    QTimer closer;
    // Fires every 10 ms during the modal loop inside show. Only a QMessageBox is measured and
    // closed; done(Accepted) ends its exec so show can return.
    QObject::connect(&closer, &QTimer::timeout, context, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            width = box->width();
            box->done(QDialog::Accepted);
        }
    });
    closer.start(10);
    show();
    return width;
}

// Opening WriteOnly truncates any existing file at the path.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so the suite never touches the user's own
    // folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // reportLine 0 means no box is expected. Otherwise, exactly one type-mismatch report from
    // Form_Load at that line is expected. frame2Enabled covers Frame2, Text1 and PushButton9
    // together.
    void load_restores_the_output_options_data() {
        QTest::addColumn<QString>("stored1");
        QTest::addColumn<QString>("stored2");
        QTest::addColumn<bool>("option1");
        QTest::addColumn<bool>("option2");
        QTest::addColumn<bool>("frame2Enabled");
        QTest::addColumn<int>("reportLine");
        // Nothing stored: Option1 is chosen and the folder controls are enabled.
        QTest::newRow("empty_store") << kAbsent << kAbsent << true << false << true << 0;
        QTest::newRow("option2_chosen") << "False"
                                        << "True" << false << true << false << 0;
        QTest::newRow("both_true_second_wins") << "True"
                                               << "True" << false << true << false << 0;
        QTest::newRow("both_false_none_chosen") << "False"
                                                << "False" << false << false << false << 0;
        // "0" and "1" are accepted as booleans, giving Option2.
        QTest::newRow("numbers_read_as_booleans") << "0"
                                                  << "1" << false << true << false << 0;
        QTest::newRow("option1_not_a_boolean")
            << "maybe" << kAbsent << false << false << false << 138;
        QTest::newRow("option2_empty_text") << "True"
                                            << "" << true << false << true << 140;
    }

    void load_restores_the_output_options() {
        QFETCH(QString, stored1);
        QFETCH(QString, stored2);
        QFETCH(bool, option1);
        QFETCH(bool, option2);
        QFETCH(bool, frame2Enabled);
        QFETCH(int, reportLine);
        WindowHarness h;
        // Only keys with a real value are written, so kAbsent rows start from an empty store for
        // that key.
        if (stored1 != kAbsent) {
            h.store().write(QStringLiteral("Option1"), stored1);
        }
        if (stored2 != kAbsent) {
            h.store().write(QStringLiteral("Option2"), stored2);
        }
        app::Form1& w = h.load();
        QCOMPARE(w.Option1.isChecked(), option1);
        QCOMPARE(w.Option2.isChecked(), option2);
        QCOMPARE(w.Frame2.isEnabled(), frame2Enabled);
        QCOMPARE(w.Text1.isEnabled(), frame2Enabled);
        QCOMPARE(w.PushButton9.isEnabled(), frame2Enabled);
        if (reportLine == 0) {
            QVERIFY2(h.dialogs.shown.isEmpty(),
                     qPrintable(h.messageTexts().join(QLatin1Char('|'))));
        } else {
            QCOMPARE(h.dialogs.shown.size(), 1);
            QVERIFY(ReportedAt(h, QStringLiteral("Form_Load"), reportLine));
            // The report text begins with the error's description and a CRLF, before the location
            // that ReportedAt checks.
            QVERIFY(h.dialogs.shown.first().text.startsWith(QStringLiteral("Type mismatch\r\n")));
        }
        // Even a bad setting must not stop the codec's single start.
        QCOMPARE(w.CodecStartFailed, false);
        QCOMPARE(h.codec.starts, 1);
    }

    // The harness's desktop folder gets a trailing slash in the box and is written straight to the
    // store. Snapshot is stored as an empty string, which differs from kAbsent.
    void first_start_stores_the_desktop_folder_and_the_sample_record() {
        WindowHarness h;
        app::Form1& w = h.load();
        QCOMPARE(w.Text1.text(), QStringLiteral("/home/tester/Desktop/"));
        QCOMPARE(h.store().read(QStringLiteral("Text1"), kAbsent),
                 QStringLiteral("/home/tester/Desktop/"));
        QCOMPARE(h.store().read(QStringLiteral("Snapshot"), kAbsent), QString());
    }

    void emptied_folder_text_stays_empty_after_a_restart() {
        WindowHarness h;
        // Clearing the box writes the empty text at once, with no save step. The second load must
        // not refill it from the desktop, because the key now exists.
        h.load().Text1.clear();
        QCOMPARE(h.store().read(QStringLiteral("Text1"), kAbsent), QString());
        app::Form1& again = h.load();
        QCOMPARE(again.Text1.text(), QString());
    }

    void no_desktop_folder_fails_at_136_even_with_a_stored_folder() {
        WindowHarness h;
        h.shell.desktop.clear();
        h.store().write(QStringLiteral("Text1"), QStringLiteral("/stored/"));
        app::Form1& w = h.load();
        QCOMPARE(h.dialogs.shown.size(), 1);
        QVERIFY(ReportedAt(h, QStringLiteral("Form_Load"), 136));
        QCOMPARE(w.Text1.text(), QString());
        QVERIFY(w.Option1.isChecked());
    }

    // An account may have no desktop folder: the box then offers the pictures
    // folder, else the home folder, and a stored folder stays as it is.
    void first_start_offers_an_existing_folder_data() {
        // Example: made = {"Pictures"} with nothing stored expects the temporary home path plus
        // "/Pictures/" in the box and in the store.
        QTest::addColumn<QStringList>("made");  // folders made in a temporary home
        QTest::addColumn<QString>("stored");    // "Text1" before the start, if any
        QTest::addColumn<QString>("offered");   // below the home folder, unless absolute
        QTest::newRow("desktop_exists")
            << QStringList({"Desktop", "Pictures"}) << QString() << "Desktop/";
        QTest::newRow("only_pictures_exists")
            << QStringList({"Pictures"}) << QString() << "Pictures/";
        QTest::newRow("neither_exists_so_home") << QStringList() << QString() << "";
        QTest::newRow("stored_folder_is_kept") << QStringList({"Desktop"}) << "/gone/"
                                               << "/gone/";
    }

    // HOME is swapped for a temporary folder so that a real platform::DesktopShell resolves
    // folders inside it. The scope guard puts HOME back even when a QVERIFY returns early.
    void first_start_offers_an_existing_folder() {
        QFETCH(QStringList, made);
        QFETCH(QString, stored);
        QFETCH(QString, offered);
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", savedHome); });
        qputenv("HOME", QFile::encodeName(home.path()));
        for (const QString& folder : made) {
            QVERIFY(QDir(home.path()).mkpath(folder));
        }
        WindowHarness h;
        if (!stored.isEmpty()) {
            h.store().write(QStringLiteral("Text1"), stored);
        }
        // This window is built directly rather than through h.load(), so that this shell is used
        // instead of the harness's. It still writes to the harness's store and dialogs.
        platform::DesktopShell desktop;
        app::Form1 w(
            {h.dialogs, h.codec, desktop, h.programFolder.path(), h.settingsFolder.path()});
        w.Form_Load();
        // An absolute offered value is used as is; otherwise it is joined to the home path, so the
        // empty row expects the home path plus "/".
        const QString expected = offered.startsWith(QLatin1Char('/'))
                                     ? offered
                                     : home.path() + QLatin1Char('/') + offered;
        QCOMPARE(w.Text1.text(), expected);
        QCOMPARE(h.store().read(QStringLiteral("Text1"), kAbsent), expected);
        QCOMPARE(h.messageTexts(), QStringList());
    }

    void codec_start_failure_data() {
        QTest::addColumn<bool>("throws");
        QTest::newRow("start_returns_false") << false;
        QTest::newRow("start_raises_an_error") << true;
    }

    void codec_start_failure() {
        QFETCH(bool, throws);
        WindowHarness h;
        h.codec.startResult = false;
        h.codec.throwOnStart = throws;
        app::Form1& w = h.load();
        QVERIFY(w.CodecStartFailed);
        QCOMPARE(h.dialogs.shown.size(), throws ? 2 : 1);
        QCOMPARE(ReportedAt(h, QStringLiteral("Form_Load"), 148), throws);
        const auto& message = h.dialogs.shown.last();
        QCOMPARE(message.text, QStringLiteral("GDI+ Initialization Failed."));
        QCOMPARE(message.title, app::AppTitle());
        QCOMPARE(message.icon, platform::MessageIcon::None);
        QCOMPARE(message.buttons, platform::MessageButtons::Ok);
    }

    void hand_cursor_file_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<int>("reportLine");
        // No file is written, so the custom pointer falls back to the arrow.
        QTest::newRow("no_cursor_file") << QByteArray() << false << 0;
        QTest::newRow("cursor_file") << CursorFile(QPoint(5, 2)) << true << 0;
        QTest::newRow("file_is_no_cursor") << QByteArray("not a cursor") << false << 104;
    }

    void hand_cursor_file() {
        QFETCH(QByteArray, content);
        QFETCH(bool, custom);
        QFETCH(int, reportLine);
        WindowHarness h;
        if (!content.isEmpty()) {
            WriteFile(h.programFolder.filePath(app::kHandCursorFile), content);
        }
        app::Form1& w = h.load();
        QCOMPARE(w.hasCustomPointer(), custom);
        QCOMPARE(ReportedAt(h, QStringLiteral("Form_Load"), 104), reportLine == 104);
        QCOMPARE(h.dialogs.shown.size(), reportLine == 0 ? 0 : 1);
        // Asking for the custom pointer gives a bitmap cursor only when the file loaded. The busy
        // pointer is always the wait cursor, and MousePointer reports back the value set.
        w.SetMousePointer(app::kCustomPointer);
        QCOMPARE(w.cursor().shape(), custom ? Qt::BitmapCursor : Qt::ArrowCursor);
        if (custom) {
            QCOMPARE(w.cursor().hotSpot(), QPoint(5, 2));
        }
        w.SetMousePointer(app::kBusyPointer);
        QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
        QCOMPARE(w.MousePointer(), app::kBusyPointer);
    }

    // Pins the designed geometry. Example: the list at x 8 with width 520 leaves 8 pixels on each
    // side of the 536-pixel window, and PushButton4 at x 272 with width 256 ends at 528. The
    // progress bar spans y 411 to 438, inside the height of 445.
    void window_shows_the_design() {
        WindowHarness h;
        app::Form1& w = h.load();
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvandel"));
        QCOMPARE(app::AppTitle(), QStringLiteral("Orvandel"));
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(w.size(), QSize(536, 445));
        QCOMPARE(w.ListView1->columnCount(), 1);
        QCOMPARE(w.ListView1->columnHeader(0), QStringLiteral("JPG File(s)"));
        QCOMPARE(w.ListView1->columnWidth(0), 467);
        QCOMPARE(w.ListView1->widget()->geometry(), QRect(8, 8, 520, 169));
        QCOMPARE(w.ListView1->widget()->toolTip(),
                 QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                                "line to right and out of window to reveal full names."));
        QCOMPARE(w.ListView1->itemCount(), 0);
        QCOMPARE(w.PushButton1.text(), QStringLiteral("Add JPG File(s)"));
        QCOMPARE(w.PushButton4.geometry(), QRect(272, 183, 256, 27));
        QCOMPARE(w.PushButton7.text(), QStringLiteral("Load Sample/Example Files"));
        QCOMPARE(w.Frame1.title(), QStringLiteral("Save Option"));
        QCOMPARE(w.Text1.parentWidget(), &w.Frame2);
        QCOMPARE(w.Frame2.parentWidget(), &w.Frame1);
        QCOMPARE(w.PushButton9.geometry(), QRect(400, 20, 40, 23));
        QCOMPARE(w.PushButton2.text(), QStringLiteral("Start Converting"));
        QCOMPARE(w.ProgressBar1.text(), QStringLiteral("Progress Bar"));
        QCOMPARE(w.ProgressBar1.geometry(), QRect(8, 411, 520, 27));
        QCOMPARE(w.PushButton2.font().pointSizeF(), 11.25);
        QVERIFY(w.Option1.font().bold());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
    }

    // barText is set on the progress bar before reading, so the bar's description can be seen to
    // follow its text.
    void assistive_tools_read_names_roles_and_descriptions_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("barText");  // set on the progress bar first, unless empty
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("description");
        const QString longPath =
            QStringLiteral("/photos/") + QString(300, QLatin1Char('x')) + QStringLiteral(".jpg");
        QTest::newRow("window") << "window"
                                << ""
                                << "Orvandel" << int(QAccessible::Window) << "";
        QTest::newRow("list_with_its_hint")
            << "list"
            << ""
            << "JPG File(s)" << int(QAccessible::List)
            << "Drag and drop files here. Double-click item to remove it. Move | line to right "
               "and out of window to reveal full names.";
        // An item's name is its whole path, more than 300 characters long, not the elided text
        // drawn in the column.
        QTest::newRow("item_reads_its_whole_path")
            << "list_item"
            << "" << longPath << int(QAccessible::ListItem) << "";
        QTest::newRow("folder_box")
            << "Text1"
            << ""
            << "Save results to this folder" << int(QAccessible::EditableText) << "";
        QTest::newRow("folder_button") << "PushButton9"
                                       << ""
                                       << "Choose folder" << int(QAccessible::Button) << "";
        QTest::newRow("first_option")
            << "Option1"
            << ""
            << "Save results to this folder:" << int(QAccessible::RadioButton) << "";
        QTest::newRow("second_option")
            << "Option2"
            << ""
            << "Save results in folder of original file" << int(QAccessible::RadioButton) << "";
        // The bar's name stays fixed while its description is its current text.
        QTest::newRow("bar_at_start")
            << "ProgressBar1"
            << ""
            << "Conversion progress" << int(QAccessible::ProgressBar) << "Progress Bar";
        QTest::newRow("bar_follows_its_text")
            << "ProgressBar1"
            << "Processing: a.jpg"
            << "Conversion progress" << int(QAccessible::ProgressBar) << "Processing: a.jpg";
    }

    // Read as an AT-SPI bridge reads them.
    void assistive_tools_read_names_roles_and_descriptions() {
        QFETCH(QString, control);
        QFETCH(QString, barText);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, description);
        WindowHarness h;
        app::Form1& w = h.load();
        w.ListView1->append(QStringLiteral("/photos/") + QString(300, QLatin1Char('x')) +
                            QStringLiteral(".jpg"));
        w.show();  // the list's items reach the tools once laid out
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (!barText.isEmpty()) {
            w.ProgressBar1.setText(barText);
        }
        QAccessibleInterface* reading = AccessibleOf(w, control);
        QVERIFY(reading != nullptr);
        QCOMPARE(reading->text(QAccessible::Name), name);
        QCOMPARE(int(reading->role()), role);
        QCOMPARE(reading->text(QAccessible::Description), description);
    }

    // A run over small files sets a new text for each file, far more often
    // than the screen shows a new picture: the bar is painted at most once per
    // refresh, and the last text set is painted all the same.
    void progress_bar_paints_at_the_screens_rate_and_its_last_text() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Installed after the window is exposed, so the first painting of the window is not
        // counted.
        PaintRecorder painted(w.ProgressBar1);
        constexpr int kTexts = 300;
        QString last;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= kTexts; ++i) {
            last = QStringLiteral("Processing: small-%1.jpg").arg(i);
            w.ProgressBar1.setText(last);
            // Events are processed after every text, so a bar that repainted on each change would
            // be painted 300 times.
            QCoreApplication::processEvents();
        }
        const qint64 elapsedMs = clock.elapsed();
        // Taken before the wait below, so paintings that arrive after the loop ends are not
        // counted against the limit.
        const int paintedWhileSetting = painted.count;
        // Waits up to QTRY's default timeout for the final text to be painted.
        QTRY_COMPARE(painted.lastText, last);
        // One painting at the start of each refresh the texts spanned, and one
        // for the refresh under way when they began.
        const qreal rate = w.ProgressBar1.screen()->refreshRate();
        // Example: at 60 Hz, a loop that took 50 ms allows 2 + 3 = 5 paintings.
        const int refreshes = 2 + static_cast<int>(static_cast<qreal>(elapsedMs) * rate / 1000);
        QVERIFY2(paintedWhileSetting <= refreshes,
                 qPrintable(QStringLiteral("%1 paintings for %2 texts in %3 ms")
                                .arg(paintedWhileSetting)
                                .arg(kTexts)
                                .arg(elapsedMs)));
        QCOMPARE(w.ProgressBar1.text(), last);
    }

    // The order the tools walk is the order on screen and of the Tab key: the
    // list first; a frame without a caption has no name of its own.
    void assistive_tools_walk_the_window_as_it_shows() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.ListView1->append(QStringLiteral("/photos/a.jpg"));
        w.ListView1->append(QStringLiteral("/photos/b.jpg"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Collects the QObject behind each accessible child, in the order the tools walk them.
        const auto childrenOf = [](QWidget* parent) {
            QList<QObject*> children;
            QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(parent);
            for (int i = 0; i < reading->childCount(); ++i) {
                children << reading->child(i)->object();
            }
            return children;
        };
        QCOMPARE(childrenOf(&w), (QList<QObject*>{w.ListView1->widget(), &w.PushButton1,
                                                  &w.PushButton4, &w.PushButton6, &w.PushButton7,
                                                  &w.Frame1, &w.PushButton2, &w.ProgressBar1}));
        // Frame1's children come in on-screen order, with Frame2 between the two options.
        QCOMPARE(childrenOf(&w.Frame1), (QList<QObject*>{&w.Option1, &w.Frame2, &w.Option2}));
        QAccessibleInterface* frame2 = QAccessible::queryAccessibleInterface(&w.Frame2);
        QCOMPARE(frame2->text(QAccessible::Name), QString());
        QCOMPARE(frame2->role(), QAccessible::Grouping);
        QCOMPARE(QAccessible::queryAccessibleInterface(&w.Frame1)->text(QAccessible::Name),
                 QStringLiteral("Save Option"));
    }

    // A flat list of one column, under the name of its header.
    void assistive_tools_hear_the_file_list_as_a_list() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.ListView1->append(QStringLiteral("/photos/a.jpg"));
        w.ListView1->append(QStringLiteral("/photos/b.jpg"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.ListView1->widget());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("JPG File(s)"));
        QStringList items;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            if (item->role() == QAccessible::ListItem) {
                items << item->text(QAccessible::Name);
            }
        }
        QCOMPARE(items, QStringList({"/photos/a.jpg", "/photos/b.jpg"}));

        // The focused item is the one the keys moved to.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.ListView1->widget()->setFocus();
        // Two Down presses from no current item should leave the second item focused for the
        // tools.
        QTest::keyClick(w.ListView1->widget(), Qt::Key_Down);
        QTest::keyClick(w.ListView1->widget(), Qt::Key_Down);
        QVERIFY(list->focusChild() != nullptr);
        QCOMPARE(list->focusChild()->text(QAccessible::Name), QStringLiteral("/photos/b.jpg"));
    }

    void keyboard_data() {
        // Item and selection numbers in these rows count from 1. Lowercase letters in itemsAfter
        // name the items built by ItemsByLetter.
        QTest::addColumn<QString>("focus");  // given before the key; an option given it is chosen
        QTest::addColumn<int>("selected");   // the list's item selected before, 0 for none
        QTest::addColumn<int>("key");        // 0: none, the window as it first shows
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QString>("itemsAfter");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<int>("optionAfter");  // the chosen option, 0 for none
        QTest::addColumn<bool>("scrolledSideways");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("list_has_the_keyboard_at_start") << "" << 0 << 0 << none << "list"
                                                        << "abc" << 0 << 1 << false;
        QTest::newRow("return_presses_the_focused_button")
            << "PushButton6" << 0 << int(Qt::Key_Return) << none << "PushButton6"
            << "" << 0 << 1 << false;
        QTest::newRow("keypad_enter_presses_the_focused_button")
            << "PushButton6" << 0 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "PushButton6"
            << "" << 0 << 1 << false;
        QTest::newRow("down_from_first_option_chooses_second")
            << "Option1" << 0 << int(Qt::Key_Down) << none << "Option2"
            << "abc" << 0 << 2 << false;
        QTest::newRow("right_from_first_option_chooses_second")
            << "Option1" << 0 << int(Qt::Key_Right) << none << "Option2"
            << "abc" << 0 << 2 << false;
        QTest::newRow("up_from_second_option_chooses_first")
            << "Option2" << 0 << int(Qt::Key_Up) << none << "Option1"
            << "abc" << 0 << 1 << false;
        QTest::newRow("left_from_second_option_chooses_first")
            << "Option2" << 0 << int(Qt::Key_Left) << none << "Option1"
            << "abc" << 0 << 1 << false;
        QTest::newRow("up_from_first_option_moves_nothing")
            << "Option1" << 0 << int(Qt::Key_Up) << none << "Option1"
            << "abc" << 0 << 1 << false;
        QTest::newRow("tab_from_first_option_goes_to_the_folder_box")
            << "Option1" << 0 << int(Qt::Key_Tab) << none << "Text1"
            << "abc" << 0 << 1 << false;
        QTest::newRow("backtab_from_second_option_reaches_the_first")
            << "Option2" << 0 << int(Qt::Key_Backtab) << none << "Option1"
            << "abc" << 0 << 2 << false;
        // Ctrl+Up moves the selected item b above a, and the selection follows it to position 1.
        QTest::newRow("ctrl_up_moves_the_item_up")
            << "list" << 2 << int(Qt::Key_Up) << ctrl << "list"
            << "bac" << 1 << 1 << false;
        QTest::newRow("ctrl_down_moves_the_item_down")
            << "list" << 2 << int(Qt::Key_Down) << ctrl << "list"
            << "acb" << 3 << 1 << false;
        QTest::newRow("ctrl_up_at_the_top_moves_nothing")
            << "list" << 1 << int(Qt::Key_Up) << ctrl << "list"
            << "abc" << 1 << 1 << false;
        QTest::newRow("ctrl_down_at_the_bottom_moves_nothing")
            << "list" << 3 << int(Qt::Key_Down) << ctrl << "list"
            << "abc" << 3 << 1 << false;
        QTest::newRow("down_moves_the_selection_only")
            << "list" << 1 << int(Qt::Key_Down) << none << "list"
            << "abc" << 2 << 1 << false;
        // Only the long path c is wider than the list, so Right scrolls the view sideways.
        QTest::newRow("right_brings_in_the_rest_of_a_long_path")
            << "list" << 3 << int(Qt::Key_Right) << none << "list"
            << "abc" << 3 << 1 << true;
    }

    void keyboard() {
        QFETCH(QString, focus);
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focusAfter);
        QFETCH(QString, itemsAfter);
        QFETCH(int, selectedAfter);
        QFETCH(int, optionAfter);
        QFETCH(bool, scrolledSideways);
        WindowHarness h;
        app::Form1& w = h.load();
        // The window is shown and active before the items are added, so keys reach real, laid-out
        // widgets.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        for (const QString& item : ItemsByLetter(QStringLiteral("abc"))) {
            w.ListView1->append(item);
        }
        if (selected > 0) {
            w.ListView1->select(selected);
        }
        // Per the focus column's rule, a row that focuses Option2 chooses it first, since Option1
        // starts chosen.
        if (focus == QStringLiteral("Option2")) {
            w.Option2.click();
        }
        if (!focus.isEmpty()) {
            // TabFocusReason makes the focus arrive as it would from the keyboard.
            KeyboardControls(w).at(focus)->setFocus(Qt::TabFocusReason);
        }
        if (key != 0) {
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key),
                            static_cast<Qt::KeyboardModifiers>(modifiers));
        }
        QCOMPARE(NameOfFocus(w), focusAfter);
        QCOMPARE(testing::ListItems(w), ItemsByLetter(itemsAfter));
        auto& view = *qobject_cast<QAbstractItemView*>(w.ListView1->widget());
        // selectedItem is optional and counts from 1; an empty value reads as 0, matching the
        // rows' "none".
        QCOMPARE(w.ListView1->selectedItem().value_or(0), selectedAfter);
        if (selectedAfter > 0) {
            // The view's current row counts from 0, so one is added to compare it with the
            // selection.
            QCOMPARE(view.currentIndex().row() + 1, selectedAfter);
        }
        // Maps the chosen option to 1 or 2, and to 0 when neither is checked.
        QCOMPARE(w.Option1.isChecked() ? 1 : w.Option2.isChecked() ? 2 : 0, optionAfter);
        QCOMPARE(view.horizontalScrollBar()->value() > 0, scrolledSideways);
    }

    // An empty list with the keyboard shows it, from the start on.
    void empty_list_shows_its_focus() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget* viewport = qobject_cast<QAbstractScrollArea*>(w.ListView1->widget())->viewport();
        QVERIFY(w.ListView1->widget()->hasFocus());
        // Grabbed while the empty list holds focus; moving the focus must change the picture,
        // which shows the focus was drawn.
        const QImage focused = viewport->grab().toImage();
        w.PushButton1.setFocus(Qt::MouseFocusReason);
        QVERIFY(!w.ListView1->widget()->hasFocus());
        QVERIFY(focused != viewport->grab().toImage());
    }

    // Ctrl+Down after a click on the item: a move with the mouse that follows
    // goes on with that same item.
    void keyboard_move_follows_the_item_picked_up() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        for (const QString& item : ItemsByLetter(QStringLiteral("abc"))) {
            w.ListView1->append(item);
        }
        auto& view = *qobject_cast<QAbstractItemView*>(w.ListView1->widget());
        // The centre of the first row, where the click picks up item a.
        const QPoint first = view.visualRect(view.model()->index(0, 0)).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, first);
        QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
        // Ctrl+Down moves a from position 1 to 2, giving b a c. DragItem then holds that new
        // position, so a mouse move that follows carries the same item.
        QCOMPARE(testing::ListItems(w), ItemsByLetter(QStringLiteral("bac")));
        QCOMPARE(w.DragItem, std::optional<int>(2));
    }

    void resizing_gives_the_list_the_extra_room() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        // The window grows by 200 by 100 pixels. The list takes all of it (520 to 720 wide, 169 to
        // 269 high), and the controls below move down by 100.
        w.resize(736, 545);
        QCOMPARE(w.ListView1->widget()->geometry(), QRect(8, 8, 720, 269));
        // The two buttons split the new width: 8 + 356 = 364, then an 8-pixel gap, then 372 + 356
        // = 728 = 736 - 8.
        QCOMPARE(w.PushButton1.geometry(), QRect(8, 283, 356, 27));
        QCOMPARE(w.PushButton4.geometry(), QRect(372, 283, 356, 27));
        QCOMPARE(w.PushButton9.geometry(), QRect(600, 20, 40, 23));
        QCOMPARE(w.ProgressBar1.geometry(), QRect(8, 511, 720, 27));
    }

    void option_clicks_store_both_keys_and_switch_frame2() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Text1.setText(QStringLiteral("/out/"));
        QTest::mouseClick(&w.Option2, Qt::LeftButton);
        QVERIFY(w.Option2.isChecked());
        QVERIFY(!w.Option1.isChecked());
        QVERIFY(!w.Frame2.isEnabled());
        // One click stores both keys, as the texts "False" and "True", so the stored pair always
        // names a single option.
        QCOMPARE(h.store().read(QStringLiteral("Option1"), {}), QStringLiteral("False"));
        QCOMPARE(h.store().read(QStringLiteral("Option2"), {}), QStringLiteral("True"));

        QTest::mouseClick(&w.Option2, Qt::LeftButton);  // a selected option stays selected
        QVERIFY(w.Option2.isChecked());

        QTest::mouseClick(&w.Option1, Qt::LeftButton);
        QVERIFY(w.Frame2.isEnabled());
        // Switching back re-enables the folder box without touching its text.
        QCOMPARE(w.Text1.text(), QStringLiteral("/out/"));
        QCOMPARE(h.store().read(QStringLiteral("Option1"), {}), QStringLiteral("True"));
        QCOMPARE(h.store().read(QStringLiteral("Option2"), {}), QStringLiteral("False"));
    }

    void closing_shuts_the_codec_down_data() {
        QTest::addColumn<bool>("shutdownFails");
        QTest::newRow("clean_shutdown") << false;
        QTest::newRow("failing_shutdown_is_reported") << true;
    }

    void closing_shuts_the_codec_down() {
        QFETCH(bool, shutdownFails);
        WindowHarness h;
        h.codec.throwOnShutdown = shutdownFails;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(h.codec.shutdowns, 1);
        QCOMPARE(ReportedAt(h, QStringLiteral("Form_QueryUnload"), 100), shutdownFails);
    }

    void unwritable_store_is_shown_and_the_window_goes_on() {
        WindowHarness h;
        app::Form1& w = h.load();
        // Replace the settings folder with a file so that no write can land.
        QVERIFY(QDir(h.settingsFolder.path()).removeRecursively());
        // The write of Text1 below then fails. The box names the settings file, and the text the
        // user typed stays in the box.
        WriteFile(h.settingsFolder.path(), "x");
        w.Text1.setText(QStringLiteral("/x/"));
        QCOMPARE(h.dialogs.shown.size(), 1);
        QVERIFY(h.dialogs.shown.first().text.contains(QStringLiteral("Brightfen.ini")));
        QCOMPARE(w.Text1.text(), QStringLiteral("/x/"));
    }

    void skin_file_gives_the_plain_controls_the_button_face_data() {
        QTest::addColumn<bool>("skinned");
        QTest::newRow("without_skin_file") << false;
        QTest::newRow("with_skin_file") << true;
    }

    // A skin file at x/o.cjs in the program folder holds a style sheet. With it, the window, both
    // options and both frames take the default palette's button colour instead of white, and the
    // window's style sheet is the file's text. Neither the buttons nor the folder box fill their
    // own background in either case.
    void skin_file_gives_the_plain_controls_the_button_face() {
        QFETCH(bool, skinned);
        WindowHarness h;
        const QString sheet = QStringLiteral("QPushButton { font-style: italic; }");
        if (skinned) {
            QVERIFY(QDir(h.programFolder.path()).mkpath(QStringLiteral("x")));
            WriteFile(h.programFolder.filePath(QStringLiteral("x/o.cjs")), sheet.toUtf8());
        }
        app::Form1& w = h.load();
        const QColor face = QPalette().color(QPalette::Button);
        const QColor expected = skinned ? face : QColor(Qt::white);
        for (QWidget* plain :
             std::initializer_list<QWidget*>{&w, &w.Option1, &w.Option2, &w.Frame1, &w.Frame2}) {
            QCOMPARE(plain->palette().color(QPalette::Window), expected);
        }
        QCOMPARE(w.PushButton1.autoFillBackground(), false);
        QCOMPARE(w.Text1.autoFillBackground(), false);
        QCOMPARE(w.styleSheet(), skinned ? sheet : QString());
        QVERIFY(h.dialogs.shown.isEmpty());
    }

    void pointer_feedback_leaves_the_hourglass_alone() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Sends a move event at (3, 3) straight to the widget. The event does not pass through the
        // window system, so it never reaches whatever widget is really under the pointer.
        const auto moveOver = [](QWidget& widget) {
            QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), widget.mapToGlobal(QPointF(3, 3)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&widget, &move);
        };
        moveOver(w.PushButton2);
        QCOMPARE(w.MousePointer(), app::kCustomPointer);
        // No cursor file was written, so the custom pointer shows as the arrow.
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);  // no cursor file: the arrow
        moveOver(w.Frame1);
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);
        moveOver(w.PushButton9);
        QCOMPARE(w.MousePointer(), app::kCustomPointer);
        moveOver(*qobject_cast<QAbstractItemView*>(w.ListView1->widget())->viewport());
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);
        // With the other option chosen, "..." is disabled: no hand over it.
        moveOver(w.PushButton1);
        QCOMPARE(w.MousePointer(), app::kCustomPointer);
        w.Option2.click();
        QVERIFY(!w.PushButton9.isEnabled());
        // PushButton9 is disabled now, so moving over it gives the default pointer.
        moveOver(w.PushButton9);
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);

        w.SetMousePointer(app::kBusyPointer);
        // While busy, moving over any control leaves the busy pointer in place.
        for (QWidget* over : std::initializer_list<QWidget*>{&w.PushButton1, &w.Frame2, &w}) {
            moveOver(*over);
            QCOMPARE(w.MousePointer(), app::kBusyPointer);
        }
        QCOMPARE(w.cursor().shape(), Qt::WaitCursor);
    }

    void the_hourglass_shows_over_every_control() {
        WindowHarness h;
        app::Form1& w = h.load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // ORVANDEL_RESOURCES is a path given at build time; the icon is put in the program folder
        // before the click that uses it.
        QVERIFY(QFile::copy(QStringLiteral(ORVANDEL_RESOURCES "/program/drag.ico"),
                            h.programFolder.filePath(QStringLiteral("drag.ico"))));
        w.ListView1->append(QStringLiteral("/p/1.jpg"));
        w.ListView1->append(QStringLiteral("/p/2.jpg"));
        auto& view = *qobject_cast<QAbstractItemView*>(w.ListView1->widget());
        QWidget* viewport = view.viewport();
        const QPoint firstRow = view.visualRect(view.model()->index(0, 0)).center();
        // After a click the list's viewport has a pointer of its own.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, firstRow);
        // After the click, the viewport sets its own cursor, so a cursor set only on the window
        // would not show over it. The busy pointer has to reach each visible control.
        QVERIFY(viewport->testAttribute(Qt::WA_SetCursor));

        w.SetMousePointer(app::kBusyPointer);
        QStringList withoutHourglass;
        // Lists the class of every visible descendant that lacks the wait cursor; an empty list
        // means none was missed.
        for (QWidget* control : w.findChildren<QWidget*>()) {
            if (control->isVisibleTo(&w) && control->cursor().shape() != Qt::WaitCursor) {
                withoutHourglass << QString::fromLatin1(control->metaObject()->className());
            }
        }
        QCOMPARE(withoutHourglass, QStringList());
        // A move begun while busy keeps the hourglass too.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, firstRow);
        QCOMPARE(viewport->cursor().shape(), Qt::WaitCursor);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, firstRow);

        // Back to default, each control shows its normal cursor again: the arrow over the list and
        // the I-beam over the text box.
        w.SetMousePointer(app::kDefaultPointer);
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(w.Text1.cursor().shape(), Qt::IBeamCursor);
    }

    // A box at start-up, before the window is shown, sits in the middle of the
    // screen; once the window is shown, in the middle of the window.
    void qt_texts_follow_the_language_data() {
        // Each row names the Qt translation file that must be present; rows whose file is missing
        // are skipped.
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("cancel");  // empty: anything but English
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("german") << QLocale(QLocale::German, QLocale::Germany) << "qtbase_de.qm"
                                << "Abbrechen" << false;
        QTest::newRow("arabic_right_to_left")
            << QLocale(QLocale::Arabic, QLocale::Egypt) << "qtbase_ar.qm" << QString() << true;
    }

    // Qt's own texts (here the file dialog's Cancel) follow the user's
    // language, and so does the direction of Qt's dialogs; the window keeps
    // its designed layout.
    void qt_texts_follow_the_language() {
        QFETCH(QLocale, locale);
        QFETCH(QString, file);
        QFETCH(QString, cancel);
        QFETCH(bool, rightToLeft);
        if (!testing::QtTranslationInstalled(file)) {
            QSKIP("Qt's translations are not installed");
        }
        // The language stays installed until this object goes out of scope at the end of the test.
        const testing::QtLanguage language(locale);
        QVERIFY(language.installed());
        QFileDialog dialog;
        // A non-native dialog builds Qt's own QDialogButtonBox, whose Cancel text can be read.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr && buttons->button(QDialogButtonBox::Cancel) != nullptr);
        const QString shown = buttons->button(QDialogButtonBox::Cancel)->text();
        // For Arabic, only the absence of the English word is checked.
        if (cancel.isEmpty()) {
            QVERIFY2(!shown.contains(QStringLiteral("Cancel")), qPrintable(shown));
        } else {
            QCOMPARE(shown, cancel);
        }
        WindowHarness h;
        app::Form1& w = h.load();
        // The main window keeps left to right even under an Arabic locale, while a file dialog it
        // owns must follow the language's direction.
        QCOMPARE(w.layoutDirection(), Qt::LeftToRight);
        QCOMPARE(w.Frame2.isRightToLeft(), false);
        QFileDialog owned(&w);
        owned.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(owned.isRightToLeft(), rightToLeft);
    }

    void real_boxes_are_centred_data() {
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("at_start_up") << false;
        QTest::newRow("over_the_shown_window") << true;
    }

    // A real QtDialogs shows the boxes. Because the codec is set to fail, Form_Load shows exactly
    // one box, which the timer measures and closes.
    void real_boxes_are_centred() {
        QFETCH(bool, windowShown);
        platform::QtDialogs dialogs;
        testing::FakeCodecStartup codec;
        codec.startResult = false;
        testing::FakeShell shell;
        shell.desktop = QStringLiteral("/home/tester/Desktop");
        QTemporaryDir programFolder;
        QTemporaryDir settingsFolder;
        app::Form1 w({dialogs, codec, shell, programFolder.path(), settingsFolder.path()});
        if (windowShown) {
            // Placing the window at the screen's corner makes the centre of the window differ from
            // the centre of the screen.
            w.move(0, 0);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
        }

        QList<QPoint> centres;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                centres << box->frameGeometry().center();
                box->done(QDialog::Accepted);
            }
        });
        closer.start(10);
        w.Form_Load();  // the codec does not start: one box
        closer.stop();

        QCOMPARE(centres.size(), 1);
        // Before the window is shown, the box should be centred on the screen's available area;
        // after, on the window's frame.
        const QPoint expected =
            windowShown ? w.frameGeometry().center() : w.screen()->availableGeometry().center();
        // Allows 2 pixels of rounding, measured as the sum of the x and y offsets.
        QVERIFY2((centres.first() - expected).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("box centred at %1,%2, expected %3,%4")
                                .arg(centres.first().x())
                                .arg(centres.first().y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    void real_boxes_are_wide_enough_for_their_titles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("atLeast");  // whatever the fonts
        // atLeast is a floor that holds whatever fonts are installed.
        QTest::newRow("done") << "Done."
                              << "Orvandel" << false << false << 160;
        QTest::newRow("question")
            << "Would you like this software to open the folder where these sample files are "
               "stored (so that you can view them before working with them)?"
            << "Orvandel" << false << true << 160;
        QTest::newRow("error_report")
            << app::BuildErrorReport(QStringLiteral("File not found"),
                                     QStringLiteral("Kestrune2021/08/31.Form1.PushButton2_Click"),
                                     140)
            << "Application Error" << true << false << 200;
        // A short text under a long title: here the title, not the text, sets the box's width.
        QTest::newRow("short_text_long_title")
            << "Done."
            << "Orvandel reports on a run of many files" << false << false << 300;
    }

    // A title bar gives the title what its buttons leave over; the box is at
    // least as wide as Qt made it for its text.
    void real_boxes_are_wide_enough_for_their_titles() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(bool, warning);
        QFETCH(bool, question);
        QFETCH(int, atLeast);
        platform::QtDialogs dialogs;
        // The box the application's dialog layer shows.
        const int shown = WidthOfBoxShown(this, [&] {
            dialogs.messageBox(
                nullptr,
                {text, title,
                 warning ? platform::MessageIcon::Warning : platform::MessageIcon::None,
                 question ? platform::MessageButtons::YesNo : platform::MessageButtons::Ok});
        });
        // A plain QMessageBox with the same icon, buttons and displayed text, for comparison.
        const int qtOwn = WidthOfBoxShown(this, [&] {
            QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::NoIcon, title,
                            platform::TextForDisplay(text),
                            question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
            box.exec();
        });
        // Three floors: the row's minimum, the width the title bar needs, and the width Qt itself
        // chose for the text.
        QVERIFY2(shown >= atLeast, qPrintable(QString::number(shown)));
        QVERIFY2(
            shown >= platform::TitleBarWidth(title),
            qPrintable(QStringLiteral("%1 < %2").arg(shown).arg(platform::TitleBarWidth(title))));
        QVERIFY2(shown >= qtOwn, qPrintable(QStringLiteral("%1 < %2").arg(shown).arg(qtOwn)));
    }

    // The boxes of the real dialogs, as the window system gets them.
    void real_boxes_carry_their_titles_exactly_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("titles");
        // A run with an empty list shows a single plain message.
        QTest::newRow("plain_message") << "empty_run" << QStringList({"Orvandel"});
        // A listed file that does not exist is reported first, and then the closing message is
        // shown.
        QTest::newRow("error_report_then_message")
            << "missing_source" << QStringList({"Application Error", "Orvandel"});
        QTest::newRow("folder_picker") << "pick_folder" << QStringList({"Please select folder:"});
    }

    void real_boxes_carry_their_titles_exactly() {
        QFETCH(QString, action);
        QFETCH(QStringList, titles);
        platform::QtDialogs dialogs;
        testing::FakeCodecStartup codec;
        testing::FakeShell shell;
        shell.desktop = QStringLiteral("/home/tester/Desktop");
        QTemporaryDir programFolder;
        QTemporaryDir settingsFolder;
        // The codec fake is left at its defaults here, and Form_Load runs before the window is
        // shown.
        app::Form1 w({dialogs, codec, shell, programFolder.path(), settingsFolder.path()});
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Orvandel"));

        QStringList seen;
        QTimer closer;
        // Each modal box is rejected so that whichever dialog is open, the folder picker included,
        // returns.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen << box->windowTitle();
                box->done(QDialog::Rejected);
            }
        });
        closer.start(10);
        if (action == QStringLiteral("pick_folder")) {
            w.PushButton9_Click();
        } else {
            if (action == QStringLiteral("missing_source")) {
                w.ListView1->append(programFolder.filePath(QStringLiteral("missing.jpg")));
                // The second option makes the run look for the result beside the missing source
                // file.
                w.Option2.setChecked(true);
            }
            w.PushButton2_Click();
        }
        closer.stop();

        QCOMPARE(seen, titles);
        // X11 and Wayland append an application display name to every title
        // ("Application Error — Orvandel"): none may be set.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }
};

// QTEST_MAIN creates the application object and runs the private slots in order. The .moc include
// is needed because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
