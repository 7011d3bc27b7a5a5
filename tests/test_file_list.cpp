/*
 * Exercises filelist::FileListView, a list of texts whose items are numbered from 1 rather than 0.
 * Tests cover keeping texts verbatim, including duplicates and empty strings; editing and
 * selecting by number; errors for numbers outside 1 to itemCount; hit testing and scrolling a
 * shown list; a single interactive header column that scrolls sideways; exact matching in
 * app::IsInList; and drag and drop onto the main window's list through testing::WindowHarness. The
 * Texts and Fill helpers read out or append every item in order.
 */
#include "app/path_helpers.h"
#include "filelist/file_list_view.h"
#include "platform/runtime_error.h"
#include "support/window_harness.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using filelist::FileListView;

namespace {

// Items run from 1 to itemCount inclusive, so the loop follows the view's own numbering.
QStringList Texts(const FileListView& list) {
    QStringList texts;
    for (int number = 1; number <= list.itemCount(); ++number) {
        texts << list.itemText(number);
    }
    return texts;
}

void Fill(FileListView& list, const QStringList& texts) {
    for (const QString& text : texts) {
        list.append(text);
    }
}

// A drag event as another program's drag source sends it: the actions it
// offers and the one it prefers. Qt works the preference out of the modifier
// keys alone; a file manager prefers move on its own when both files lie on
// one disk.
template <typename Event>
class FromDragSource final : public Event {
public:
    // The base constructor gets no modifier keys, so Qt's own proposal would be its default; the
    // protected fields behind proposedAction() and dropAction() are then overwritten with the
    // preferred action, as a real drag source would set them.
    FromDragSource(const QMimeData& data, Qt::DropActions offered, Qt::DropAction preferred)
        : Event(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier) {
        this->m_defaultAction = preferred;
        this->m_dropAction = preferred;
    }
};

}  // namespace

class FileListTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths to Qt's test-specific locations instead of the user's own,
    // for the window harness used below.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void items_keep_order_duplicates_and_exact_texts() {
        FileListView list(nullptr);
        QCOMPARE(list.itemCount(), 0);
        // Duplicates, surrounding spaces, a doubled slash and an empty string all come back
        // unchanged and in order.
        const QStringList texts = {"/p/b.jpg", "/p/a.jpg", "/p/b.jpg", " /odd//path.txt ", ""};
        Fill(list, texts);
        QCOMPARE(list.itemCount(), 5);
        QCOMPARE(Texts(list), texts);
    }

    void edit_operations_address_items_from_one() {
        FileListView list(nullptr);
        Fill(list, {"1", "2", "3", "4", "5"});
        // remove(3) drops the third item, "3", so "4" and "5" move up to numbers 3 and 4.
        list.remove(3);
        QCOMPARE(Texts(list), QStringList({"1", "2", "4", "5"}));
        list.setItemText(1, QStringLiteral("one"));
        // What the view shows, row by row.
        QCOMPARE(Texts(list), QStringList({"one", "2", "4", "5"}));
        // Model rows start at 0, so item 1 is index(0, 0); the QTreeView:: qualifier reaches Qt's
        // model() rather than FileListView's own, which returns a reference.
        QCOMPARE(list.QTreeView::model()->index(0, 0).data().toString(), QStringLiteral("one"));
        QCOMPARE(list.selectedItem(), std::nullopt);
        // select(4) selects model row 3, selectedItem reports it back as 4, and clear() also drops
        // the selection.
        list.select(4);
        QCOMPARE(list.selectionModel()->selectedRows(),
                 QModelIndexList({list.QTreeView::model()->index(3, 0)}));
        QCOMPARE(list.selectedItem(), std::optional<int>(4));
        list.clear();
        QCOMPARE(list.itemCount(), 0);
        QCOMPARE(list.selectedItem(), std::nullopt);
    }

    void numbers_outside_the_list_are_errors_data() {
        QTest::addColumn<int>("number");
        // Zero lies below the first number and 3 past the last of two items; each call must throw
        // and leave both items in place.
        QTest::newRow("zero") << 0;
        QTest::newRow("past_the_end") << 3;
    }

    void numbers_outside_the_list_are_errors() {
        QFETCH(int, number);
        FileListView list(nullptr);
        Fill(list, {"a", "b"});
        QVERIFY_THROWS_EXCEPTION(platform::RuntimeError, list.itemText(number));
        QVERIFY_THROWS_EXCEPTION(platform::RuntimeError, list.remove(number));
        QVERIFY_THROWS_EXCEPTION(platform::RuntimeError, list.setItemText(number, {}));
        QCOMPARE(list.itemCount(), 2);
    }

    void item_under_a_point_and_scrolling_into_view() {
        FileListView list(nullptr);
        list.addColumnHeader(QStringLiteral("JPG File(s)"));
        // At 520 by 169 pixels only some of the 200 rows fit, so item 150 starts out of view.
        list.resize(520, 169);
        for (int i = 1; i <= 200; ++i) {
            list.append(QStringLiteral("/p/%1.jpg").arg(i));
        }
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.itemAt(QPoint(5, 2)), std::optional<int>(1));
        // Selecting leaves the scrolling to the caller.
        list.select(150);
        QCOMPARE(list.itemAt(QPoint(5, 2)), std::optional<int>(1));

        // makeVisible scrolls until model row 149 lies inside the viewport, after which hit
        // testing at its centre returns item 150.
        list.makeVisible(150);
        const QRect row = list.visualRect(list.model().index(149, 0));
        QVERIFY(list.viewport()->rect().contains(row.center()));
        QCOMPARE(list.itemAt(row.center()), std::optional<int>(150));
    }

    void wide_column_scrolls_sideways() {
        FileListView list(nullptr);
        list.addColumnHeader(QStringLiteral("JPG File(s)"));
        // The column keeps its set width of 467, which fits the 520-pixel view, so the horizontal
        // scroll bar has no range at first although the path is far wider.
        list.setColumnWidth(0, 467);
        list.resize(520, 169);
        list.append(QStringLiteral("/a/") + QString(300, QLatin1Char('x')) +
                    QStringLiteral(".jpg"));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The header as it is drawn: one section, its text and its width.
        QCOMPARE(list.header()->count(), 1);
        QCOMPARE(list.header()->model()->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("JPG File(s)"));
        QCOMPARE(list.header()->sectionSize(0), 467);
        QCOMPARE(list.columnCount(), 1);
        // Interactive mode lets the user drag the section divider, which the last step imitates.
        QCOMPARE(list.header()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
        QCOMPARE(list.itemAt(QPoint(5, 100)), std::nullopt);  // below the only row

        list.header()->resizeSection(0, 2400);  // the user drags the divider to the right
        // QTRY_VERIFY polls until the scroll bar's range reflects the 2400-pixel section.
        QTRY_VERIFY(list.horizontalScrollBar()->maximum() > 0);
    }

    void is_in_list_compares_exactly_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        // IsInList searches the whole list and matches letter case exactly; an empty list never
        // matches.
        QTest::newRow("empty_list") << QStringList() << "/a.jpg" << false;
        QTest::newRow("two_equal_items")
            << QStringList({"/a.jpg", "/b.jpg", "/a.jpg"}) << "/a.jpg" << true;
        QTest::newRow("letter_case_differs") << QStringList({"/A.jpg"}) << "/a.jpg" << false;
        QTest::newRow("last_item") << QStringList({"/x", "/y"}) << "/y" << true;
    }

    void is_in_list_compares_exactly() {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QFETCH(bool, found);
        FileListView list(nullptr);
        Fill(list, items);
        QCOMPARE(app::IsInList(list, text), found);
    }

    // The source always prefers move; when copy is among the offered actions the list takes the
    // drop as a copy, and offering only move gets it refused.
    void a_drop_is_only_ever_a_copy_data() {
        QTest::addColumn<int>("offered");
        QTest::addColumn<bool>("taken");
        QTest::newRow("copy_move_link_offered_move_preferred")
            << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << true;
        QTest::newRow("move_only_is_refused") << int(Qt::MoveAction) << false;
    }

    void a_drop_is_only_ever_a_copy() {
        QFETCH(int, offered);
        QFETCH(bool, taken);
        // The harness loads the main form; the photo is an empty file in the harness's program
        // folder, since only its path is dropped.
        testing::WindowHarness h;
        app::Form1& w = h.load();
        const QString photo = h.programFolder.filePath(QStringLiteral("photo.jpg"));
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(photo)});
        const auto actions = static_cast<Qt::DropActions>(offered);
        QWidget* viewport = qobject_cast<QAbstractItemView*>(w.ListView1->widget())->viewport();

        FromDragSource<QDragEnterEvent> enter(files, actions, Qt::MoveAction);
        FromDragSource<QDragMoveEvent> move(files, actions, Qt::MoveAction);
        FromDragSource<QDropEvent> drop(files, actions, Qt::MoveAction);
        // Enter, move and drop go in that order to the list's viewport, as a real drag delivers
        // them; each must be accepted or refused alike and, when accepted, report a copy.
        for (QDropEvent* event : std::initializer_list<QDropEvent*>{&enter, &move, &drop}) {
            QCOMPARE(event->proposedAction(), Qt::MoveAction);
            QCoreApplication::sendEvent(viewport, event);
            QCOMPARE(event->isAccepted(), taken);
            if (taken) {
                QCOMPARE(event->dropAction(), Qt::CopyAction);
            }
        }
        // An accepted drop adds the file's path as the only item; a refused one leaves the list
        // empty.
        QCOMPARE(testing::ListItems(w), taken ? QStringList({photo}) : QStringList());
    }
};

QTEST_MAIN(FileListTest)
#include "test_file_list.moc"
