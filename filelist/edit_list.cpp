#include "app/error_report.h"
#include "app/main_window.h"

#include <QDir>

namespace app {

namespace {

const QString kDragPointerFile = QStringLiteral("drag.ico");

// Removes the selected item, unless a long run shows the hourglass.
void RemoveSelectedItem(Form1& window) {
    if (window.MousePointer() == kBusyPointer || window.ListView1->itemCount() == 0) {
        return;
    }
    if (const std::optional<int> selected = window.ListView1->selectedItem()) {
        window.ListView1->remove(*selected);
        // The item picked up keeps its place in the list, or is gone with it.
        if (window.DragItem == selected) {
            window.DragItem.reset();
        } else if (window.DragItem > selected) {
            window.DragItem = *window.DragItem - 1;
        }
    }
}

// The pointer shown over the list while an item is moved; the arrow when the
// file is missing or holds no cursor.
std::optional<QCursor> DragPointer(const QString& programFolder) {
    const QPixmap picture(QDir(programFolder).filePath(kDragPointerFile));
    if (picture.isNull()) {
        return std::nullopt;
    }
    return QCursor(picture);
}

// One step of every reordering: the texts of two items change places and the
// moved one, now at `to`, is selected. Items of the same text stay as they are.
bool ExchangeItems(ListControl& list, int from, int to) {
    if (list.itemText(from) == list.itemText(to)) {
        return false;
    }
    const QString moved = list.itemText(from);
    list.setItemText(from, list.itemText(to));
    list.setItemText(to, moved);
    list.select(to);
    return true;
}

// Ctrl+Up and Ctrl+Down: the selected item one row up or down, by the
// exchange a move with the mouse makes, and so also while the window is busy.
// At either end nothing moves.
// Returns where the item went.
std::optional<std::pair<int, int>> MoveSelectedItem(ListControl& list, int rows) {
    const std::optional<int> selected = list.selectedItem();
    if (!selected) {
        return std::nullopt;
    }
    const int target = *selected + rows;
    if (target < 1 || target > list.itemCount()) {
        return std::nullopt;
    }
    // Past an item of the same text nothing changes to the eye but the
    // selection, which goes on so that the next key moves on from there.
    if (!ExchangeItems(list, *selected, target)) {
        list.select(target);
    }
    list.makeVisible(target);
    return std::pair{*selected, target};
}

}  // namespace

void Form1::ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers shift) {
    if (keyCode == Qt::Key_Delete) {
        RemoveSelectedItem(*this);
    } else if (MovesSelectedItem(keyCode, shift)) {
        const auto moved = MoveSelectedItem(*ListView1, keyCode == Qt::Key_Up ? -1 : 1);
        // The item picked up with the mouse is followed, as a move with the mouse does.
        if (moved && DragItem == moved->first) {
            DragItem = moved->second;
        }
    }
}

void Form1::ListView1_DblClick() {
    RemoveSelectedItem(*this);
}

void Form1::PushButton6_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton6_Click"));
    if (t.test(100, [&] { return MousePointer() != kBusyPointer; })) {
        t.step(100, [&] {
            ListView1->clear();
            DragItem.reset();
        });
    }
}

// A press picks up the item under the pointer (its item click follows), or
// none: a press on the list's empty part moves nothing clicked before.
void Form1::ListView1_MouseDown(Qt::MouseButton) {
    MouseIsDown = true;
    DragItem.reset();
}

void Form1::ListView1_ItemClick(int) {
    ListView1->setListPointer(DragPointer(programFolder()));
    // The list never starts a drag of its items by itself: it has none to offer.
    DragItem = ListView1->selectedItem();
}

void Form1::ListView1_MouseMove(Qt::MouseButtons button, QPoint point) {
    if (MousePointer() != kBusyPointer) {
        SetMousePointer(kDefaultPointer);
    }
    // The release went elsewhere (to a message box, or outside the window):
    // the move ended there, and plain hovering must not move items.
    if (MouseIsDown && button == Qt::NoButton) {
        ListView1_MouseUp();
    }
    if (!MouseIsDown) {
        return;
    }
    HitItem = ListView1->itemAt(point);
    const int count = ListView1->itemCount();
    if (HitItem && DragItem && *DragItem <= count &&
        ExchangeItems(*ListView1, *DragItem, *HitItem)) {
        DragItem = HitItem;
        // Near the list's top edge the item above comes into view, near its
        // bottom edge the item below, wherever the window sits on the screen.
        const int edge = ListView1->rowHeight();
        if (point.y() < edge) {
            if (*HitItem >= 2) {
                ListView1->makeVisible(*HitItem - 1);
            }
        } else if (point.y() > ListView1->visibleHeight() - edge) {
            if (count >= *HitItem + 1) {
                ListView1->makeVisible(*HitItem + 1);
            }
        }
    }
    HitItem.reset();
}

void Form1::ListView1_MouseUp() {
    MouseIsDown = false;
    ListView1->setListPointer(std::nullopt);
}

}  // namespace app
