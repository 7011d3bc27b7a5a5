#include "app/error_report.h"
#include "folders/add_all_listing.h"
#include "folders/add_folder.h"
#include "platform/file_system.h"
#include "support/window_harness.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QTimer>
#include <QUrl>
#include <algorithm>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testing::WindowHarness;

namespace {

// Makes folders (ending with "/") and empty files below root.
void MakeTree(const QString& root, const QStringList& entries) {
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
}

QStringList Relative(const QString& root, const QStringList& paths) {
    QStringList relative;
    for (const QString& path : paths) {
        relative << (path.startsWith(root) ? QStringLiteral("R") + path.mid(root.size()) : path);
    }
    return relative;
}

QStringList Walk(const QString& root, testing::ScriptedDialogs& dialogs) {
    QStringList folders = {root + QLatin1Char('/')};
    folders::GetSubDirectories2016(folders, true, dialogs, nullptr);
    return Relative(root, folders);
}

QStringList Items(const app::Form1& w, const QString& root) {
    return Relative(root, testing::ListItems(w));
}

// File access checked as an ordinary user for this thread, also when the
// tests run as root, so that permissions deny what they say they deny.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() { ::setfsuid(65534); }
    ~AsOrdinaryUser() { ::setfsuid(::getuid()); }
};

void MakeReadOnly(const QString& path) {
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
}

}  // namespace

class FoldersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        root_ = dir_->path();
    }

    void walk_goes_level_by_level() {
        MakeTree(root_, {"A/A1/", "A/A2/A2x/", "B/B1/"});
        QCOMPARE(Walk(root_, dialogs_), QStringList({"R/", "R/A/", "R/B/", "R/A/A1/", "R/A/A2/",
                                                     "R/B/B1/", "R/A/A2/A2x/"}));
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void walk_leaves_out_what_it_cannot_or_must_not_enter_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty_folder") << QStringList() << QStringList({"R/"});
        QTest::newRow("natural_order_ignoring_case")
            << QStringList({"img10/", "Img2/", "b/", "A/"})
            << QStringList({"R/", "R/A/", "R/b/", "R/Img2/", "R/img10/"});
        QTest::newRow("dot_folder_and_all_below")
            << QStringList({".cache/deep/", "photos/.thumbnails/x/", "photos/2019/"})
            << QStringList({"R/", "R/photos/", "R/photos/2019/"});
        QTest::newRow("unsafe_names")
            << QStringList({QStringLiteral("ctl\u0001x/in/"), QStringLiteral("c1\u0085/"), "q?/",
                            "ok é ü/"})
            << QStringList({"R/", "R/ok é ü/"});
        QTest::newRow("forty_levels") << QStringList({QStringLiteral("d/").repeated(40)}) << [] {
            QStringList levels = {"R/"};
            for (int depth = 1; depth <= 40; ++depth) {
                levels << QStringLiteral("R/") + QStringLiteral("d/").repeated(depth);
            }
            return levels;
        }();
    }

    void walk_leaves_out_what_it_cannot_or_must_not_enter() {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, expected);
        MakeTree(root_, tree);
        QCOMPARE(Walk(root_, dialogs_), expected);
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void read_only_dot_folder_is_entered() {
        MakeTree(root_, {".ro/in/"});
        QVERIFY(::chmod(QFile::encodeName(root_ + QStringLiteral("/.ro")).constData(), 0555) == 0);
        QCOMPARE(platform::AttributesOf(root_ + QStringLiteral("/.ro/")), std::optional<int>(23));
        QCOMPARE(Walk(root_, dialogs_), QStringList({"R/", "R/.ro/", "R/.ro/in/"}));
    }

    void dot_folder_as_start_is_kept_but_not_entered() {
        MakeTree(root_, {".hidden/inner/"});
        QStringList folders = {root_ + QStringLiteral("/.hidden/")};
        folders::GetSubDirectories2016(folders, true, dialogs_, nullptr);
        QCOMPARE(Relative(root_, folders), QStringList({"R/.hidden/"}));
    }

    void bytes_that_are_not_utf8_are_left_out() {
        MakeTree(root_, {"good/"});
        const QByteArray bad = QFile::encodeName(root_) + "/bad\xff\xfe";
        QVERIFY(::mkdir(bad.constData(), 0755) == 0);
        QVERIFY(::mkdir((bad + "/inner").constData(), 0755) == 0);
        QCOMPARE(Walk(root_, dialogs_), QStringList({"R/", "R/good/"}));
    }

    void denied_folders_are_left_out_and_the_rest_walked() {
        MakeTree(root_, {"a/a1/", "b/", "c/c1/", "c/c2/c3/"});
        for (const char* open : {"", "/a", "/a/a1", "/c", "/c/c2", "/c/c2/c3"}) {
            QVERIFY(::chmod(QFile::encodeName(root_ + QString::fromLatin1(open)).constData(),
                            0755) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(root_ + QStringLiteral("/b")).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(root_ + QStringLiteral("/c/c1")).constData(), 0) == 0);
        QStringList walked;
        {
            const AsOrdinaryUser ordinary;
            walked = Walk(root_, dialogs_);
        }
        QCOMPARE(walked, QStringList({"R/", "R/a/", "R/c/", "R/a/a1/", "R/c/c2/", "R/c/c2/c3/"}));
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void start_folder_that_vanishes_is_taken_out() {
        MakeTree(root_, {"gone/inner/"});
        // The walk lets events run before it lists the start folder.
        QTimer::singleShot(0, [&] { QDir(root_ + QStringLiteral("/gone")).removeRecursively(); });
        QStringList folders = {root_ + QStringLiteral("/gone/")};
        folders::GetSubDirectories2016(folders, true, dialogs_, nullptr);
        QCOMPARE(folders, QStringList());
        QVERIFY(dialogs_.shown.isEmpty());
    }

    void links_back_up_the_tree_are_not_entered() {
        MakeTree(root_, {"A/", "outside/x/"});
        QVERIFY(QFile::link(root_, root_ + QStringLiteral("/A/to_root")));
        QVERIFY(QFile::link(root_ + QStringLiteral("/A"), root_ + QStringLiteral("/A/to_self")));
        QVERIFY(QFile::link(QStringLiteral("/"), root_ + QStringLiteral("/A/to_slash")));
        QDir(root_).mkpath(QStringLiteral("elsewhere/y"));
        QVERIFY(QFile::link(root_ + QStringLiteral("/elsewhere"),
                            root_ + QStringLiteral("/A/to_elsewhere")));
        QCOMPARE(Walk(root_, dialogs_),
                 QStringList({"R/", "R/A/", "R/elsewhere/", "R/outside/", "R/A/to_elsewhere/",
                              "R/elsewhere/y/", "R/outside/x/", "R/A/to_elsewhere/y/"}));
    }

    void unsafe_characters_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << "Holiday 2019" << false;
        QTest::newRow("latin_and_cjk") << QStringLiteral("Fotos ä 写真") << false;
        QTest::newRow("tab") << "a\tb" << true;
        QTest::newRow("delete") << QStringLiteral("a\u007f") << true;
        QTest::newRow("c1_control") << QStringLiteral("a\u009f") << true;
        QTest::newRow("nbsp_first_accepted") << QStringLiteral("a\u00a0") << false;
        QTest::newRow("question_mark") << "why?" << true;
        QTest::newRow("invalid_utf8_stands_for_question_mark") << QStringLiteral("x\ufffd") << true;
    }

    void unsafe_characters() {
        QFETCH(QString, name);
        QFETCH(bool, unsafe);
        QCOMPARE(folders::HasUnsafeChar(name), unsafe);
    }

    void listing_files_by_pattern() {
        MakeTree(root_, {"a10.jpg", "A2.JPG", "b.jpeg", "c.png", "noext", "sub.jpg/"});
        QVERIFY(::mkfifo(QFile::encodeName(root_ + QStringLiteral("/pipe.jpg")).constData(),
                         0600) == 0);
        folders::FileNameArray jpg =
            folders::ListFilesInFolder(root_ + QLatin1Char('/'), QStringLiteral("*.jpg"));
        QCOMPARE(jpg.lowerBound(), 1);
        QCOMPARE(jpg.upperBound(), 2);
        QCOMPARE(jpg.at(1), QStringLiteral("A2.JPG"));
        QCOMPARE(jpg.at(2), QStringLiteral("a10.jpg"));
        QCOMPARE(folders::ListFilesInFolder(root_, QStringLiteral("*.*")).upperBound(), 5);
        const folders::FileNameArray none =
            folders::ListFilesInFolder(root_, QStringLiteral("*.gif"));
        QCOMPARE(none.lowerBound(), 0);
        QCOMPARE(none.upperBound(), 0);
        QCOMPARE(none.at(0), QString());
        QVERIFY(!folders::IsExistingFile(root_ + QStringLiteral("/pipe.jpg")));
        QVERIFY(!folders::IsExistingFile(root_ + QStringLiteral("/sub.jpg")));
        QVERIFY(!folders::IsExistingFile(root_ + QStringLiteral("/missing.jpg")));
        QVERIFY(folders::IsExistingFile(root_ + QStringLiteral("/b.jpeg")));
    }

    void add_all_takes_the_jpg_files_of_the_tree() {
        WindowHarness h;
        app::Form1& w = h.load();
        MakeTree(root_, {"a.JPG", "b.jpg", "c.jpeg", "d.png", "~e.jpg", ".f.jpg", ".g.jpg",
                         "sub/z.jpg", "sub/.thumbs/t.jpg", ".hidden/h.jpg"});
        MakeReadOnly(root_ + QStringLiteral("/.g.jpg"));
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = QFile::encodeName(root_ + QStringLiteral("/sock.jpg"));
        std::memcpy(address.sun_path, socketPath.constData(),
                    static_cast<std::size_t>(socketPath.size()));
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        h.store().write(QStringLiteral("LastFolder"), QStringLiteral("/remembered"));
        h.dialogs.folderResults << root_ << root_ << QString();
        QList<int> pointers;
        connect(qobject_cast<QAbstractItemView*>(w.ListView1->widget())->model(),
                &QAbstractItemModel::rowsInserted, this, [&] { pointers << w.MousePointer(); });

        QTest::mouseClick(&w.PushButton4, Qt::LeftButton);
        const QStringList once = {"R/.g.jpg", "R/a.JPG", "R/b.jpg", "R/sub/z.jpg"};
        QCOMPARE(Items(w, root_), once);
        // The terminal's walk takes the same files in the same order.
        QCOMPARE(Relative(root_, folders::FilesAddAllTakesUnder(root_, h.dialogs, nullptr)), once);
        QCOMPARE(
            h.dialogs.folderRequests.first(),
            std::make_pair(QStringLiteral("Please select folder:"), QStringLiteral("/remembered")));
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), {}), root_);
        QVERIFY(!pointers.isEmpty());
        QVERIFY(std::all_of(pointers.begin(), pointers.end(),
                            [](int p) { return p == app::kBusyPointer; }));
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);

        w.PushButton4_Click();  // the same folder again lists everything again
        QCOMPARE(Items(w, root_), once + once);
        QCOMPARE(h.dialogs.folderRequests.last().second, root_);

        w.PushButton4_Click();  // cancelled
        QCOMPARE(Items(w, root_), once + once);
        QCOMPARE(h.store().read(QStringLiteral("LastFolder"), {}), root_);
        QVERIFY(h.dialogs.shown.isEmpty());
        ::close(socketFd);
    }

    void dropping_files_and_folders() {
        WindowHarness h;
        app::Form1& w = h.load();
        MakeTree(root_, {"notes.txt", "one/b.jpg", "one/a.JPG", "one/~tmp.jpg", "one/.dot.jpg",
                         "one/read.me", "one/deeper/c.jpg", "two/z.png", "one/.cache/x.jpg"});
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(root_ + QStringLiteral("/notes.txt")),
                       QUrl::fromLocalFile(root_ + QStringLiteral("/one/")),
                       QUrl::fromLocalFile(root_ + QStringLiteral("/two")),
                       QUrl(QStringLiteral("https://example.org/a.jpg")),
                       QUrl::fromLocalFile(root_ + QStringLiteral("/notes.txt"))});
        QVERIFY(w.ListView1_OLEDragOver(files));
        w.ListView1_OLEDragDrop(files);
        QCOMPARE(Items(w, root_),
                 QStringList({"R/notes.txt", "R/one/a.JPG", "R/one/b.jpg", "R/one/read.me",
                              "R/one/deeper/c.jpg", "R/two/z.png", "R/notes.txt"}));
        QCOMPARE(w.MousePointer(), app::kDefaultPointer);

        QMimeData text;
        text.setText(root_ + QStringLiteral("/notes.txt"));
        QMimeData link;
        link.setUrls({QUrl(QStringLiteral("https://example.org/photo.jpg"))});
        QVERIFY(!w.ListView1_OLEDragOver(text));
        QVERIFY(!w.ListView1_OLEDragOver(link));
    }

    void dropped_data_reaches_the_list_control() {
        WindowHarness h;
        app::Form1& w = h.load();
        MakeTree(root_, {"p.jpg"});
        QWidget* view = qobject_cast<QAbstractItemView*>(w.ListView1->widget())->viewport();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(root_ + QStringLiteral("/p.jpg"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &drop);
        QCOMPARE(Items(w, root_), QStringList({"R/p.jpg"}));

        QMimeData text;
        text.setText(QStringLiteral("just words"));
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
        QCoreApplication::sendEvent(view, &refused);
        QVERIFY(!refused.isAccepted());
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_;
    testing::ScriptedDialogs dialogs_;
};

QTEST_MAIN(FoldersTest)
#include "test_folders.moc"
