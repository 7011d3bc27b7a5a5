#include "app/error_report.h"
#include "app/path_helpers.h"
#include "platform/qt_dialogs.h"
#include "platform/runtime_error.h"
#include "support/window_harness.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using testing::WindowHarness;

namespace {

const QChar kNul(0);

// Runs check on the dialog that the next modal exec() shows, then closes it.
void WithNextFileDialog(std::function<void(QFileDialog&)> check) {
    QTimer::singleShot(0, [check] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr) {
            check(*dialog);
        }
    });
}

}  // namespace

class AddFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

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
    }

    void dialog_results_are_appended() {
        QFETCH(QString, result);
        QFETCH(QStringList, expected);
        WindowHarness h;
        app::Form1& w = h.load();
        w.ListView1->append(QStringLiteral("/already.jpg"));
        h.dialogs.openResults << result;
        QTest::mouseClick(&w.PushButton1, Qt::LeftButton);
        QCOMPARE(testing::ListItems(w), QStringList({"/already.jpg"}) + expected);
        QCOMPARE(h.dialogs.shown.size(), 0);

        QCOMPARE(h.dialogs.openRequests.size(), 1);
        const platform::OpenFilesRequest& request = h.dialogs.openRequests.first();
        QCOMPARE(request.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(request.filter, QStringLiteral("JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|"));
        QVERIFY(request.multipleSelection);
        QCOMPARE(request.bufferSize, 30000);
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), QStringLiteral("none")),
                 QStringLiteral("none"));
    }

    void a_listed_file_chosen_again_is_appended_again() {
        WindowHarness h;
        app::Form1& w = h.load();
        h.dialogs.openResults << QStringLiteral("/a.jpg") << QStringLiteral("/a.jpg");
        w.PushButton1_Click();
        w.PushButton1_Click();
        QCOMPARE(testing::ListItems(w), QStringList({"/a.jpg", "/a.jpg"}));
    }

    void too_many_files_is_told_and_nothing_appended() {
        WindowHarness h;
        app::Form1& w = h.load();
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
        QTest::newRow("exactly_fits") << QStringList({"/p/a.jpg"}) << 9 << "/p/a.jpg";
        QTest::newRow("one_too_long") << QStringList({"/p/a.jpg"}) << 8 << "<error>";
    }

    void result_text_fits_the_buffer_or_raises() {
        QFETCH(QStringList, chosen);
        QFETCH(int, bufferSize);
        QFETCH(QString, result);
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

    void open_dialog_shows_jpeg_files_in_any_letter_case() {
        QTemporaryDir dir;
        for (const char* name : {"IMG_0001.JPG", "a.jpg", "b.Jpeg", "c.png", "d.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QStringList shown;
        QString title;
        WithNextFileDialog([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            auto* model = dialog.findChild<QFileSystemModel*>();
            auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
            QTRY_VERIFY(model != nullptr && view != nullptr &&
                        view->model()->rowCount(view->rootIndex()) >= 4);
            QTest::qWait(50);
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                shown << view->model()->index(row, 0, view->rootIndex()).data().toString();
            }
            dialog.reject();
        });
        platform::QtDialogs dialogs;
        const QString result = dialogs.openFiles(
            nullptr, {QStringLiteral("Add"),
                      QStringLiteral("JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|"), true});
        QDir::setCurrent(previous);
        QCOMPARE(result, QString());
        QCOMPARE(title, QStringLiteral("Add"));
        shown.sort();
        QCOMPARE(shown, QStringList({"IMG_0001.JPG", "a.jpg", "b.Jpeg", "sub"}));
    }

    void folder_dialog_opens_at_the_initial_folder_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("expected");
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
            static_cast<QDialog&>(dialog).accept();
        });
        platform::QtDialogs dialogs;
        QCOMPARE(dialogs.pickFolder(nullptr, QStringLiteral("Please select folder:"), initial),
                 expected);
        QCOMPARE(title, QStringLiteral("Please select folder:"));

        WithNextFileDialog([](QFileDialog& dialog) { dialog.reject(); });
        QCOMPARE(dialogs.pickFolder(nullptr, QStringLiteral("Please select folder:"), initial),
                 QString());
    }
};

QTEST_MAIN(AddFilesTest)
#include "test_add_files.moc"
