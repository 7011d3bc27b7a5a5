/*
 * Tests for the window's Add File(s) button and for the Qt dialogs behind it. Some tests drive the
 * window through WindowHarness with scripted dialogs, checking how the dialog's result text turns
 * into list items and how failures become message boxes. That text is either one path, or a folder
 * followed by NUL-separated names. Others open the real QFileDialog through platform::QtDialogs
 * and inspect it from a zero-delay timer, because exec() blocks in a modal loop of its own.
 * Helpers find the dialog's parts by their Qt object names and act on them as a user would.
 * OpenFilesResult, which builds the result text, is checked on its own against the buffer size.
 */
#include "app/error_report.h"
#include "app/path_helpers.h"
#include "platform/qt_dialogs.h"
#include "platform/runtime_error.h"
#include "support/window_harness.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using testing::WindowHarness;

namespace {

// Separates the parts of a multi-file result: for example "/photos", NUL, "c.jpg" gives the item
// "/photos/c.jpg".
const QChar kNul(0);

// Description and pattern separated by '|', with a trailing '|'; the dialog shows the description
// as its type entry.
const QString kFilter = QStringLiteral("JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|");

// The names the view shows in its folder, sorted.
QStringList ShownNames(const QListView& view) {
    // Only rows directly under the view's root index count, that is, the folder the dialog shows;
    // sorting removes any dependence on the model's order.
    QStringList names;
    for (int row = 0; row < view.model()->rowCount(view.rootIndex()); ++row) {
        names << view.model()->index(row, 0, view.rootIndex()).data().toString();
    }
    names.sort();
    return names;
}

// Opens the context menu at the file and clicks the action named there;
// true when the menu offered it enabled. The menu runs its own event loop, so
// it is answered from inside that loop.
bool ClickInContextMenu(QFileDialog& dialog, QListView& view, const QModelIndex& file,
                        const QString& actionName) {
    // Stays false when no popup menu is active or the action is not in it.
    bool offered = false;
    // Queued before the emit: emitting the signal opens the menu, whose own loop then runs this
    // lambda, so offered is set before the emit returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        // The action is looked up by object name among the dialog's children and must also be in
        // this menu, so an action elsewhere does not count.
        auto* action = dialog.findChild<QAction*>(actionName);
        if (action != nullptr && menu->actions().contains(action)) {
            offered = action->isEnabled();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        // Closing a menu the click left open ends its loop, so the emit below returns.
        if (menu->isVisible()) {
            menu->close();
        }
    });
    emit view.customContextMenuRequested(view.visualRect(file).center());
    return offered;
}

// Tries to delete, rename or create through the dialog's keys, its context
// menu or its button, as a user would, typing a new name wherever an in-place
// name editor opens; true when the dialog offered the way.
bool TryGesture(QFileDialog& dialog, QListView& view, const QModelIndex& file,
                const QString& gesture) {
    bool offered = false;
    // A key gives no sign of being offered unless a name editor opens below; a Delete that worked
    // shows up in the folder listing or in a confirmation box instead.
    if (gesture == QStringLiteral("Delete") || gesture == QStringLiteral("F2")) {
        QTest::keyClick(&view, gesture == QStringLiteral("Delete") ? Qt::Key_Delete : Qt::Key_F2);
    } else if (auto* button = dialog.findChild<QToolButton*>(gesture)) {
        offered = button->isEnabled();
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        offered = ClickInContextMenu(dialog, view, file, gesture);
    }
    // An in-place editor means the dialog began a rename or a new folder, which counts as offered
    // whatever was reported above; committing the name makes any change show in the folder.
    if (auto* editor = view.findChild<QLineEdit*>()) {
        offered = true;
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("renamed"));
        QTest::keyClick(editor, Qt::Key_Return);
    }
    return offered;
}

// Runs check on the dialog that the next modal exec() shows, then closes it
// unless check has closed it (so that a failed check cannot hang the test).
void WithNextFileDialog(std::function<void(QFileDialog&)> check) {
    // check is copied into the lambda because this function returns before the timer fires. The
    // timer fires once exec() has started its modal loop; if no file dialog is modal by then,
    // nothing runs.
    QTimer::singleShot(0, [check] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr) {
            check(*dialog);
            // A check that already accepted or rejected the dialog is not overridden.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        }
    });
}

}  // namespace

class AddFilesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt's test mode points standard locations at test folders, so runs leave the user's own
    // folders alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row's result is the scripted dialog text and expected lists what follows
    // "/already.jpg". A single path is kept as returned, with its double slash and any extension.
    // A folder of "/" joins with one slash. An empty folder field means the names are full paths.
    void dialog_results_are_appended_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("cancel_appends_nothing") << QString() << QStringList();
        QTest::newRow("one_file_exactly_as_returned")
            << "/p//odd dir/IMG_0001.JPG" << QStringList({"/p//odd dir/IMG_0001.JPG"});
        QTest::newRow("three_files_in_dialog_order")
            << QStringLiteral("/photos") + kNul + "c.jpg" + kNul + "a.jpg" + kNul + "b.jpeg"
            << QStringList({"/photos/c.jpg", "/photos/a.jpg", "/photos/b.jpeg"});
        QTest::newRow("files_of_the_root_get_one_slash")
            << QStringLiteral("/") + kNul + "a.jpg" + kNul + "b.jpg"
            << QStringList({"/a.jpg", "/b.jpg"});
        QTest::newRow("typed_name_of_no_file_any_extension")
            << "/nowhere/notes.txt" << QStringList({"/nowhere/notes.txt"});
        QTest::newRow("files_of_several_folders_as_full_paths")
            << QString() + kNul + "/p/Camera/a.jpg" + kNul + "/p/b.jpg"
            << QStringList({"/p/Camera/a.jpg", "/p/b.jpg"});
    }

    void dialog_results_are_appended() {
        QFETCH(QString, result);
        QFETCH(QStringList, expected);
        WindowHarness h;
        app::Form1& w = h.load();
        // The item placed before the click shows that results are appended and never replace the
        // list.
        w.ListView1->append(QStringLiteral("/already.jpg"));
        h.dialogs.openResults << result;
        // Clicking the button, not calling the handler, also covers its connection.
        QTest::mouseClick(&w.PushButton1, Qt::LeftButton);
        QCOMPARE(testing::ListItems(w), QStringList({"/already.jpg"}) + expected);
        // No row, cancel included, shows a message box.
        QCOMPARE(h.dialogs.shown.size(), 0);

        QCOMPARE(h.dialogs.openRequests.size(), 1);
        const platform::OpenFilesRequest& request = h.dialogs.openRequests.first();
        QCOMPARE(request.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(request.filter, QStringLiteral("JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|"));
        QVERIFY(request.multipleSelection);
        QCOMPARE(request.bufferSize, 30000);
        // Reading with the fallback "none" shows that the click stored nothing under LastFolder.
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), QStringLiteral("none")),
                 QStringLiteral("none"));
    }

    void a_listed_file_chosen_again_is_appended_again() {
        WindowHarness h;
        app::Form1& w = h.load();
        // Two clicks use the two scripted results in order, and the list keeps the repeat.
        h.dialogs.openResults << QStringLiteral("/a.jpg") << QStringLiteral("/a.jpg");
        w.PushButton1_Click();
        w.PushButton1_Click();
        QCOMPARE(testing::ListItems(w), QStringList({"/a.jpg", "/a.jpg"}));
    }

    void too_many_files_is_told_and_nothing_appended() {
        WindowHarness h;
        app::Form1& w = h.load();
        // The scripted dialog throws the buffer error, which the window must turn into one plain
        // Ok box with no icon and no items added.
        h.dialogs.openResults << testing::ScriptedDialogs::kTooMany;
        w.PushButton1_Click();
        QCOMPARE(w.ListView1->itemCount(), 0);
        QCOMPARE(h.dialogs.shown.size(), 1);
        const auto& box = h.dialogs.shown.first();
        QCOMPARE(box.text,
                 QStringLiteral("You've selected too many files to add.\r\rPlease try adding "
                                "via the \"Add All\" button."));
        QCOMPARE(box.title, app::AppTitle());
        QCOMPARE(box.icon, platform::MessageIcon::None);
        QCOMPARE(box.buttons, platform::MessageButtons::Ok);
    }

    // A std::exception's what() text becomes the report's description; anything else thrown gives
    // app::kUnknownFailure.
    void any_failure_of_the_dialog_is_reported_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("description");
        QTest::newRow("std_exception")
            << testing::ScriptedDialogs::kStdFailure << QStringLiteral("the file portal went away");
        QTest::newRow("other_exception")
            << testing::ScriptedDialogs::kOtherFailure << app::kUnknownFailure;
    }

    void any_failure_of_the_dialog_is_reported() {
        QFETCH(QString, script);
        QFETCH(QString, description);
        WindowHarness h;
        app::Form1& w = h.load();
        h.dialogs.openResults << script;
        w.PushButton1_Click();
        QCOMPARE(w.ListView1->itemCount(), 0);
        QCOMPARE(h.dialogs.shown.size(), 1);
        // The expected text comes from BuildErrorReport with the same description, place and
        // number, so this follows that function's format.
        QCOMPARE(
            h.dialogs.shown.first().text,
            app::BuildErrorReport(
                description, QStringLiteral("Kestrune2021/08/31.Form1.PushButton1_Click"), 112));
        QCOMPARE(h.dialogs.shown.first().title, app::kErrorReportTitle);
    }

    // Builds the inverse of the parsing above. One file gives its path, several files in one
    // folder give the folder and then the names, and several folders give an empty folder field
    // and then full paths. "/p/a.jpg" has 8 characters: a buffer of 9 fits it and 8 raises, so the
    // buffer must hold one character more than the text.
    void result_text_fits_the_buffer_or_raises_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<QString>("result");  // "<error>": raises 20476
        QTest::newRow("nothing") << QStringList() << 30000 << QString();
        QTest::newRow("one_file") << QStringList({"/p/a.jpg"}) << 30000 << "/p/a.jpg";
        QTest::newRow("several_files") << QStringList({"/p/a.jpg", "/p/b.JPG"}) << 30000
                                       << QStringLiteral("/p") + kNul + "a.jpg" + kNul + "b.JPG";
        QTest::newRow("root_folder") << QStringList({"/a.jpg", "/b.jpg"}) << 30000
                                     << QStringLiteral("/") + kNul + "a.jpg" + kNul + "b.jpg";
        QTest::newRow("two_folders_full_paths")
            << QStringList({"/p/Camera/b.jpg", "/p/b.jpg"}) << 30000
            << QString() + kNul + "/p/Camera/b.jpg" + kNul + "/p/b.jpg";
        QTest::newRow("exactly_fits") << QStringList({"/p/a.jpg"}) << 9 << "/p/a.jpg";
        QTest::newRow("one_too_long") << QStringList({"/p/a.jpg"}) << 8 << "<error>";
    }

    void result_text_fits_the_buffer_or_raises() {
        QFETCH(QStringList, chosen);
        QFETCH(int, bufferSize);
        QFETCH(QString, result);
        // Rows marked "<error>" must raise number 20476; QFAIL runs only when nothing is thrown,
        // and any other exception type escapes the catch and fails the test.
        if (result == QStringLiteral("<error>")) {
            try {
                platform::OpenFilesResult(chosen, bufferSize);
                QFAIL("expected error 20476");
            } catch (const platform::RuntimeError& error) {
                QCOMPARE(error.number(), 20476);
            }
        } else {
            QCOMPARE(platform::OpenFilesResult(chosen, bufferSize), result);
        }
    }

    // The second row reopens the type list and picks its entry again with Return, checking that
    // the filter survives reselection.
    void open_dialog_shows_jpeg_files_in_any_letter_case_data() {
        QTest::addColumn<bool>("chooseTypeAgain");
        QTest::newRow("as_opened") << false;
        QTest::newRow("type_entry_chosen_again") << true;
    }

    void open_dialog_shows_jpeg_files_in_any_letter_case() {
        QFETCH(bool, chooseTypeAgain);
        QTemporaryDir dir;
        // Three JPEG letter cases, two other types and a sub-folder: the expected view keeps the
        // JPEGs and the folder, which the name filter does not hide.
        for (const char* name : {"IMG_1.JPG", "a.jpg", "b.Jpeg", "c.png", "d.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QStringList shown;
        QString title;
        QString typeText;
        WithNextFileDialog([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            dialog.setDirectory(dir.path());
            auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
            auto* typeBox = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            // Retries until the dialog's parts exist and the model has loaded at least the four
            // expected rows, or times out.
            QTRY_VERIFY(view != nullptr && typeBox != nullptr &&
                        view->model()->rowCount(view->rootIndex()) >= 4);
            if (chooseTypeAgain) {
                typeBox->showPopup();
                QTest::keyClick(typeBox->view(), Qt::Key_Return);
            }
            // After the wait the filter has been applied, so the view shows only what passes it.
            QTest::qWait(100);  // the model sorts and filters on a timer
            typeText = typeBox->currentText();
            shown = ShownNames(*view);
            dialog.reject();
        });
        // The check rejects the dialog, so openFiles answers with an empty string.
        QCOMPARE(platform::QtDialogs().openFiles(nullptr, {QStringLiteral("Add"), kFilter, true}),
                 QString());
        QCOMPARE(title, QStringLiteral("Add"));
        QCOMPARE(typeText, QStringLiteral("JPG Files (*.jpg;*.jpeg)"));
        QCOMPARE(shown, QStringList({"IMG_1.JPG", "a.jpg", "b.Jpeg", "sub"}));
    }

    // What a user could try in the dialog to change the files it shows.
    void open_dialog_cannot_change_files_data() {
        // Two keys, then the object names of QFileDialog's context-menu actions and of its
        // new-folder button, as TryGesture looks them up.
        QTest::addColumn<QString>("gesture");
        QTest::newRow("delete_key") << "Delete";
        QTest::newRow("rename_key") << "F2";
        QTest::newRow("menu_delete") << "qt_delete_action";
        QTest::newRow("menu_rename") << "qt_rename_action";
        QTest::newRow("menu_new_folder") << "qt_new_folder_action";
        QTest::newRow("new_folder_button") << "newFolderButton";
    }

    void open_dialog_cannot_change_files() {
        QFETCH(QString, gesture);
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath(QStringLiteral("a.jpg"))).open(QIODevice::WriteOnly));
        // Starting at true makes the test fail if no dialog was found and the check never ran;
        // readOnly starting false does the same.
        bool readOnly = false;
        bool offered = true;
        // Should the dialog ask whether the user is sure, the answer is yes.
        bool asked = false;
        // Polls every 20 ms for any modal message box and answers Yes, so a confirmation cannot
        // block the test and is recorded in asked.
        QTimer confirm;
        QObject::connect(&confirm, &QTimer::timeout, [&asked] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->done(QMessageBox::Yes);
            }
        });
        // Started before exec() so it runs during the dialog's loop; it stops when confirm leaves
        // scope.
        confirm.start(20);
        WithNextFileDialog([&](QFileDialog& dialog) {
            readOnly = dialog.testOption(QFileDialog::ReadOnly);
            dialog.setDirectory(dir.path());
            auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
            QTRY_VERIFY(view != nullptr && view->model()->rowCount(view->rootIndex()) == 1);
            const QModelIndex file = view->model()->index(0, 0, view->rootIndex());
            view->setCurrentIndex(file);
            offered = TryGesture(dialog, *view, file, gesture);
            dialog.reject();
        });
        platform::QtDialogs().openFiles(nullptr, {QStringLiteral("Add"), kFilter, true});
        QVERIFY(readOnly);
        // Any offered way, or any confirmation asked, fails the row and names the gesture.
        QVERIFY2(!offered && !asked, qPrintable(gesture + QStringLiteral(" is offered")));
        // The folder must still hold only a.jpg, whatever the gestures did.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({"a.jpg"}));
    }

    void names_typed_from_folders_keep_their_folders_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");  // below the fixture's folder
        // Each row types quoted names, some with a sub-folder relative to the dialog's folder, and
        // every name must keep the folder it was typed with.
        QTest::newRow("two_folders")
            << R"("Camera/a.jpg" "b.jpg")" << QStringList({"Camera/a.jpg", "b.jpg"});
        QTest::newRow("one_folder") << R"("b.jpg" "c.jpg")" << QStringList({"b.jpg", "c.jpg"});
        QTest::newRow("one_sub_folder")
            << R"("Camera/a.jpg" "Camera/b.jpg")" << QStringList({"Camera/a.jpg", "Camera/b.jpg"});
    }

    void names_typed_from_folders_keep_their_folders() {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        // Camera/b.jpg is the file of the same name that must not take b.jpg's place.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Camera")));
        for (const char* name : {"Camera/a.jpg", "Camera/b.jpg", "b.jpg", "c.jpg"}) {
            QVERIFY(QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly));
        }
        WithNextFileDialog([&](QFileDialog& dialog) {
            dialog.setDirectory(dir.path());
            auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(nameBox != nullptr);
            // Typed keys reach the name box only once the dialog window is active and the box has
            // focus.
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            nameBox->setFocus();
            QTest::keyClicks(nameBox, typed);
            QTest::keyClick(nameBox, Qt::Key_Return);
        });
        testing::WindowHarness h;
        platform::QtDialogs dialogs;
        // The real QtDialogs replaces the scripted ones, while the harness's fakes serve the rest;
        // the user's samples folder is not passed here.
        app::Form1 w(app::Form1Services{dialogs, h.codec, h.shell, h.programFolder.path(),
                                        h.settingsFolder.path()});
        w.Form_Load();
        w.PushButton1_Click();
        for (QString& path : expected) {
            // The expected names become full paths under the temporary folder.
            path = dir.filePath(path);
        }
        // Qt's dialog hands typed names back in an order of its own.
        QStringList listed = testing::ListItems(w);
        listed.sort();
        QCOMPARE(listed, expected);
    }

    void folder_dialog_opens_at_the_initial_folder_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("expected");
        // A trailing slash is expected to be dropped, while the root stays "/"; "<temp>" is
        // replaced by the temporary folder's path.
        QTest::newRow("a_folder_without_trailing_slash") << "<temp>/inner/"
                                                         << "<temp>/inner";
        QTest::newRow("the_root") << "/"
                                  << "/";
    }

    void folder_dialog_opens_at_the_initial_folder() {
        QFETCH(QString, initial);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("inner")));
        initial.replace(QStringLiteral("<temp>"), dir.path());
        expected.replace(QStringLiteral("<temp>"), dir.path());
        QString title;
        WithNextFileDialog([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            // Accepting without a choice answers with the folder the dialog opened at, which is
            // what the result compares.
            static_cast<QDialog&>(dialog).accept();
        });
        platform::QtDialogs dialogs;
        QCOMPARE(dialogs.pickFolder(nullptr, QStringLiteral("Please select folder:"), initial),
                 expected);
        QCOMPARE(title, QStringLiteral("Please select folder:"));

        // A rejected pick answers with an empty string.
        WithNextFileDialog([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(dialogs.pickFolder(nullptr, QStringLiteral("Please select folder:"), initial),
                 QString());
    }
};

QTEST_MAIN(AddFilesTest)
#include "test_add_files.moc"
