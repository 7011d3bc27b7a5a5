/*
 * Qt Test cases for editing the file list in app::Form1: removing items with Delete, a
 * double-click or PushButton6, and reordering them by dragging with the left button held. Before
 * each test, init builds a new WindowHarness, shows the window and fills the list with "/p/1.jpg"
 * to "/p/5.jpg", so item N reads "/p/N.jpg". The helpers turn 1-based row numbers into viewport
 * points and send synthetic mouse events straight to the view's viewport. Results are read back
 * through testing::ListItems, ListView1 queries and the harness's record of shown dialogs. The
 * tests ending in _data supply rows to the test of the same name.
 */
#include "app/main_window.h"
#include "support/window_harness.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTest>

using testing::WindowHarness;

namespace {

// The result is dereferenced at once, so every helper relies on ListView1's widget being a
// QAbstractItemView.
QAbstractItemView& View(app::Form1& w) {
    return *qobject_cast<QAbstractItemView*>(w.ListView1->widget());
}

// Rows are numbered from 1, as in ListView1's calls, so RowCentre(w, 2) is the centre of model row
// 1, in viewport coordinates.
QPoint RowCentre(app::Form1& w, int number) {
    QAbstractItemView& view = View(w);
    return view.visualRect(view.model()->index(number - 1, 0)).center();
}

// The event is sent synchronously, so the window has handled it when this returns. held is the
// button state after the event: a press passes LeftButton and a release passes NoButton. A move
// reports NoButton as its own button and carries the held state separately.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Presses on one row, moves over the others with the button held, releases.
void DragAcross(app::Form1& w, int from, const QList<int>& over) {
    // With an empty list the release falls back on the pressed row, with no move in between.
    QWidget* viewport = View(w).viewport();
    SendMouse(viewport, QEvent::MouseButtonPress, RowCentre(w, from), Qt::LeftButton);
    for (const int row : over) {
        SendMouse(viewport, QEvent::MouseMove, RowCentre(w, row), Qt::LeftButton);
    }
    SendMouse(viewport, QEvent::MouseButtonRelease,
              RowCentre(w, over.isEmpty() ? from : over.last()), Qt::NoButton);
}

}  // namespace

class EditListTest : public QObject {
    Q_OBJECT

private slots:
    // Standard paths point to test locations, so the window cannot write into the user's real
    // folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The window is shown and exposed before any row rectangle is read, because visualRect and the
    // event coordinates depend on the laid-out view.
    void init() {
        h_ = std::make_unique<WindowHarness>();
        app::Form1& w = h_->load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (const char* item : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"}) {
            w.ListView1->append(QString::fromLatin1(item));
        }
    }

    // Delete removes the item with or without Shift or Control; Backspace leaves the list alone.
    // The key and modifiers are stored as int and cast back in the test.
    void keys_remove_the_selected_item_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("removes");
        QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
        QTest::newRow("shift_delete") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << true;
        QTest::newRow("ctrl_delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << true;
        QTest::newRow("backspace_does_nothing")
            << int(Qt::Key_Backspace) << int(Qt::NoModifier) << false;
    }

    void keys_remove_the_selected_item() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, removes);
        app::Form1& w = *h_->window;
        // Item 3 is selected, so a removal must drop "/p/3.jpg" and keep the others in order.
        w.ListView1->select(3);
        QTest::keyClick(&View(w), static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));
        QCOMPARE(testing::ListItems(w),
                 removes
                     ? QStringList({"/p/1.jpg", "/p/2.jpg", "/p/4.jpg", "/p/5.jpg"})
                     : QStringList({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"}));
    }

    // After the double-click removes item 2, the slot is called directly: first with no selection,
    // then on an empty list. Neither call may change the list or show a dialog.
    void double_click_removes_that_item() {
        app::Form1& w = *h_->window;
        QTest::mouseDClick(View(w).viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(w, 2));
        QCOMPARE(testing::ListItems(w),
                 QStringList({"/p/1.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"}));

        // With no item selected there is nothing to remove, and no message.
        View(w).selectionModel()->clear();
        w.ListView1_DblClick();
        QCOMPARE(testing::ListItems(w),
                 QStringList({"/p/1.jpg", "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"}));
        w.ListView1->clear();
        w.ListView1_DblClick();
        QVERIFY(h_->dialogs.shown.isEmpty());
    }

    // Clearing removes the items but not the column header, and it asks nothing first.
    void clear_list_empties_it_and_keeps_the_header() {
        app::Form1& w = *h_->window;
        QTest::mouseClick(&w.PushButton6, Qt::LeftButton);
        QCOMPARE(w.ListView1->itemCount(), 0);
        QCOMPARE(w.ListView1->columnHeader(0), QStringLiteral("JPG File(s)"));
        QVERIFY(h_->dialogs.shown.isEmpty());
    }

    // Under the busy pointer, Delete, a double-click and PushButton6 all leave the five items in
    // place. A drag from row 1 to row 2 still exchanges them, and the busy pointer is still set
    // afterwards.
    void busy_refuses_removing_and_clearing_but_not_moving() {
        app::Form1& w = *h_->window;
        w.SetMousePointer(app::kBusyPointer);
        w.ListView1->select(1);
        QTest::keyClick(&View(w), Qt::Key_Delete);
        w.ListView1_DblClick();
        w.PushButton6_Click();
        QCOMPARE(w.ListView1->itemCount(), 5);
        DragAcross(w, 1, {2});
        QCOMPARE(testing::ListItems(w).mid(0, 2), QStringList({"/p/2.jpg", "/p/1.jpg"}));
        QCOMPARE(w.MousePointer(), app::kBusyPointer);  // moving over the list kept the hourglass
    }

    void dragging_moves_the_item_along() {
        app::Form1& w = *h_->window;
        // Item 5 goes before item 4, so the second number still names "/p/4.jpg".
        w.ListView1->remove(5);
        w.ListView1->remove(4);
        // The item travels one row per move: over row 2 the list reads 2,1,3, and over row 3 it
        // reads 2,3,1. Both the selection and the item end on row 3.
        DragAcross(w, 1, {2, 3});
        QCOMPARE(testing::ListItems(w), QStringList({"/p/2.jpg", "/p/3.jpg", "/p/1.jpg"}));
        QCOMPARE(w.ListView1->selectedItem(), std::optional<int>(3));
        QVERIFY(!w.MouseIsDown);

        // After the release, moving over the list exchanges nothing.
        SendMouse(View(w).viewport(), QEvent::MouseMove, RowCentre(w, 1), Qt::NoButton);
        QCOMPARE(testing::ListItems(w), QStringList({"/p/2.jpg", "/p/3.jpg", "/p/1.jpg"}));
    }

    // Jumping from row 1 straight to row 3 exchanges only those two rows, so row 2 stays where it
    // was.
    void a_fast_move_swaps_the_two_rows() {
        app::Form1& w = *h_->window;
        w.ListView1->remove(5);
        w.ListView1->remove(4);
        DragAcross(w, 1, {3});
        QCOMPARE(testing::ListItems(w), QStringList({"/p/3.jpg", "/p/2.jpg", "/p/1.jpg"}));
    }

    void equal_texts_are_not_exchanged() {
        app::Form1& w = *h_->window;
        // Rows 1 and 2 now hold the same text, so the drag from row 1 over row 2 leaves rows 1 to
        // 3 unchanged.
        w.ListView1->setItemText(2, QStringLiteral("/p/1.jpg"));
        DragAcross(w, 1, {2});
        QCOMPARE(testing::ListItems(w).mid(0, 3),
                 QStringList({"/p/1.jpg", "/p/1.jpg", "/p/3.jpg"}));
    }

    void moving_near_an_edge_scrolls_that_way() {
        app::Form1& w = *h_->window;
        // With 60 items the list overflows the viewport, so there are rows below the visible part.
        for (int i = 6; i <= 60; ++i) {
            w.ListView1->append(QStringLiteral("/p/%1.jpg").arg(i));
        }
        QAbstractItemView& view = View(w);
        QWidget* viewport = view.viewport();
        const int bottom = viewport->height() - 2;
        // last is the item under a point two pixels above the viewport's bottom, which is the
        // lowest row in view.
        const std::optional<int> last = w.ListView1->itemAt(QPoint(5, bottom));
        QVERIFY(last.has_value());
        SendMouse(viewport, QEvent::MouseButtonPress, RowCentre(w, *last - 1), Qt::LeftButton);
        SendMouse(viewport, QEvent::MouseMove, QPoint(5, bottom), Qt::LeftButton);
        // model index *last is 0-based, so it is item last + 1, the first row that was hidden
        // below the bottom edge.
        const QRect below = view.visualRect(view.model()->index(*last, 0));
        QVERIFY(viewport->rect().contains(below));  // the next row is now in view
        SendMouse(viewport, QEvent::MouseButtonRelease, QPoint(5, bottom), Qt::NoButton);
    }

    // The pointer carries the item down past the last visible row and is held
    // there while the list scrolls, then carries it back up past the first.
    // Each step moves the item by one row, so the others keep their order, and
    // after the release the moved item is the selected one.
    void held_at_an_edge_the_item_travels_row_by_row() {
        // The list is rebuilt with 40 two-digit names, so order mirrors it exactly.
        app::Form1& w = *h_->window;
        w.ListView1->clear();
        QStringList order;
        for (int i = 1; i <= 40; ++i) {
            order << QStringLiteral("/p/%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            w.ListView1->append(order.last());
        }
        QWidget* viewport = View(w).viewport();
        const int rows = w.ListView1->rowHeight();
        const int bottom = viewport->height() - 2;
        const int top = 2;
        // Sixty steps exceed the 39 rows the item can travel, so the item reaches the end of the
        // list and stays there.
        const int steps = 60;  // more than the rows to travel: it stops at the end

        QPoint at = RowCentre(w, 1);
        SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
        // Half-row steps cross every visible row, so the item is carried one row at a time down to
        // the bottom edge.
        for (; at.y() < bottom; at.ry() += rows / 2) {
            SendMouse(viewport, QEvent::MouseMove, at, Qt::LeftButton);
        }
        // Each move held at the bottom edge scrolls the list and carries the item one row further.
        for (int step = 0; step < steps; ++step) {
            SendMouse(viewport, QEvent::MouseMove, QPoint(at.x(), bottom), Qt::LeftButton);
        }
        SendMouse(viewport, QEvent::MouseButtonRelease, QPoint(at.x(), bottom), Qt::NoButton);
        // Item 1 ends last and every other item moves up one place, which order.move(0, 39)
        // reproduces.
        order.move(0, 39);
        QCOMPARE(testing::ListItems(w), order);
        QCOMPARE(w.ListView1->selectedItem(), std::optional<int>(40));

        // The second press lands at the bottom edge, on the item just carried there, and the
        // gesture repeats upwards to the top edge.
        at = QPoint(at.x(), bottom);
        SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
        for (; at.y() > top; at.ry() -= rows / 2) {
            SendMouse(viewport, QEvent::MouseMove, at, Qt::LeftButton);
        }
        for (int step = 0; step < steps; ++step) {
            SendMouse(viewport, QEvent::MouseMove, QPoint(at.x(), top), Qt::LeftButton);
        }
        // The press was on the selected row this time, and the release comes
        // over another row, with no move before it.
        SendMouse(viewport, QEvent::MouseButtonRelease, RowCentre(w, 2), Qt::NoButton);
        order.move(39, 0);
        QCOMPARE(testing::ListItems(w), order);
        QCOMPARE(w.ListView1->selectedItem(), std::optional<int>(1));
    }

    // "above" and "below" move three rows outside the viewport with the button held. "next_row"
    // moves with no button, as when a message box took the release.
    void moves_only_over_visible_rows_with_the_button_held_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("held");
        QTest::newRow("above_the_list") << "above" << int(Qt::LeftButton);
        QTest::newRow("below_the_list") << "below" << int(Qt::LeftButton);
        QTest::newRow("release_taken_by_a_message_box") << "next_row" << int(Qt::NoButton);
    }

    void moves_only_over_visible_rows_with_the_button_held() {
        QFETCH(QString, to);
        QFETCH(int, held);
        app::Form1& w = *h_->window;
        for (int i = 6; i <= 60; ++i) {
            w.ListView1->append(QStringLiteral("/p/%1.jpg").arg(i));
        }
        QAbstractItemView& view = View(w);
        QWidget* viewport = view.viewport();
        // Model row 29 (item 30) is scrolled to the top, so hidden rows exist on both sides of the
        // visible part.
        view.scrollTo(view.model()->index(29, 0), QAbstractItemView::PositionAtTop);
        // If the point lies over no row, value_or(0) makes the next check fail.
        const int top = w.ListView1->itemAt(QPoint(5, 2)).value_or(0);
        QVERIFY(top > 10);  // rows are hidden above and below the visible part
        const QStringList before = testing::ListItems(w);
        const int rows = w.ListView1->rowHeight();
        const QPoint target = to == QStringLiteral("above") ? QPoint(5, -3 * rows)
                              : to == QStringLiteral("below")
                                  ? QPoint(5, viewport->height() + 3 * rows)
                                  : RowCentre(w, top + 1);

        SendMouse(viewport, QEvent::MouseButtonPress, RowCentre(w, top), Qt::LeftButton);
        // A move to a point outside the viewport exchanges nothing, although hidden rows lie in
        // that direction.
        SendMouse(viewport, QEvent::MouseMove, target, static_cast<Qt::MouseButtons>(held));
        QCOMPARE(testing::ListItems(w), before);
        if (held == Qt::NoButton) {
            // A move that arrives with no button ends the drag, so the next move over a row
            // changes nothing either.
            QVERIFY(!w.MouseIsDown);
            SendMouse(viewport, QEvent::MouseMove, RowCentre(w, top + 2), Qt::NoButton);
            QCOMPARE(testing::ListItems(w), before);
        } else {
            // Back over the visible rows with the button still held, it moves again.
            SendMouse(viewport, QEvent::MouseMove, RowCentre(w, top + 1), Qt::LeftButton);
            // before is 0-based, so before.at(top - 1) is the text of item top, the one that was
            // pressed.
            QCOMPARE(w.ListView1->itemText(top + 1), before.at(top - 1));
        }
    }

    // What a gesture moves: the item under the pointer at the press, and only
    // while it is in the list. Steps: "press N" (a row, or "empty" below the
    // last), "release", "move N" with the button held, "delete" (the selected
    // item), "double_click N" (its second press held), "up" (the selection one
    // row up), "clear".
    void a_gesture_moves_only_the_item_under_the_press_data() {
        // In "1543", for example, "press 3" selects item 3 and "up" selects item 2, which "delete"
        // removes, giving 1,3,4,5. The picked item is now on row 2, and the move over row 4
        // exchanges those two rows, giving 1,5,4,3.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("order");  // of the items 1 to 5 afterwards
        QTest::newRow("press_on_the_empty_part_after_an_item_click")
            << QStringList({"press 1", "release", "press empty", "move 3", "move 5", "release"})
            << "12345";
        QTest::newRow("press_on_the_empty_part_after_a_move")
            << QStringList({"press 1", "move 2", "release", "press empty", "move 4", "release"})
            << "21345";
        QTest::newRow("item_removed_by_delete_while_held")
            << QStringList({"press 2", "delete", "move 4", "move 1", "release"}) << "1345";
        QTest::newRow("item_removed_by_a_double_click_held")
            << QStringList({"double_click 2", "move 3", "move 1", "release"}) << "1345";
        QTest::newRow("item_above_removed_while_held_the_picked_one_moves_on")
            << QStringList({"press 3", "up", "delete", "move 4", "release"}) << "1543";
        QTest::newRow("list_cleared_and_filled_again_while_held")
            << QStringList({"press 2", "clear", "fill", "move 4", "release"}) << "12345";
        QTest::newRow("a_press_on_an_item_still_moves_it")
            << QStringList({"press 1", "release", "press 2", "move 4", "release"}) << "14325";
    }

    void a_gesture_moves_only_the_item_under_the_press() {
        QFETCH(QStringList, steps);
        QFETCH(QString, order);
        app::Form1& w = *h_->window;
        QWidget* viewport = View(w).viewport();
        // The point lies three rows below row 5 and is checked to be inside the viewport but over
        // no item.
        const QPoint empty(RowCentre(w, 1).x(), RowCentre(w, 5).y() + 3 * w.ListView1->rowHeight());
        QVERIFY(viewport->rect().contains(empty) && !w.ListView1->itemAt(empty));
        QPoint at;
        for (const QString& step : steps) {
            // "move 3" splits into "move" and "3". A step with no argument, such as "release",
            // reuses the last position.
            const QString what = step.section(QLatin1Char(' '), 0, 0);
            const QString where = step.section(QLatin1Char(' '), 1);
            if (!where.isEmpty()) {
                at = where == QStringLiteral("empty") ? empty : RowCentre(w, where.toInt());
            }
            if (what == QStringLiteral("press")) {
                SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
            } else if (what == QStringLiteral("double_click")) {
                // The second press gets a double-click event but no release, so the button counts
                // as still held for the moves that follow.
                SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
                SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
                SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton);
                SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
            } else if (what == QStringLiteral("move")) {
                SendMouse(viewport, QEvent::MouseMove, at, Qt::LeftButton);
            } else if (what == QStringLiteral("release")) {
                SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton);
            } else if (what == QStringLiteral("delete")) {
                QTest::keyClick(&View(w), Qt::Key_Delete);
            } else if (what == QStringLiteral("up")) {
                QTest::keyClick(&View(w), Qt::Key_Up);
            } else if (what == QStringLiteral("clear")) {
                w.PushButton6_Click();
            } else if (what == QStringLiteral("fill")) {
                for (int i = 1; i <= 5; ++i) {
                    w.ListView1->append(QStringLiteral("/p/%1.jpg").arg(i));
                }
            } else {
                // An unknown step name fails the test instead of being skipped.
                QFAIL(qPrintable(step));
            }
        }
        QStringList expected;
        // Each digit of order names one item, so "21345" expects "/p/2.jpg", then "/p/1.jpg" and
        // so on.
        for (const QChar item : order) {
            expected << QStringLiteral("/p/%1.jpg").arg(item);
        }
        QCOMPARE(testing::ListItems(w), expected);
    }

    void the_drag_pointer_shows_only_while_moving() {
        app::Form1& w = *h_->window;
        // The drag.ico from the resource folder is copied into the harness's program folder, and
        // the test fails if the copy fails.
        QVERIFY(QFile::copy(QStringLiteral(ORVANDEL_RESOURCES "/program/drag.ico"),
                            h_->programFolder.filePath(QStringLiteral("drag.ico"))));
        QWidget* viewport = View(w).viewport();
        SendMouse(viewport, QEvent::MouseButtonPress, RowCentre(w, 1), Qt::LeftButton);
        // With drag.ico present, a press on a row shows a bitmap cursor, and the release puts the
        // arrow back.
        QCOMPARE(viewport->cursor().shape(), Qt::BitmapCursor);
        SendMouse(viewport, QEvent::MouseButtonRelease, RowCentre(w, 1), Qt::NoButton);
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);
    }

private:
    // init replaces this before each test function, so each test starts with a new window and the
    // same five items.
    std::unique_ptr<WindowHarness> h_;
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(EditListTest)
#include "test_edit_list.moc"
