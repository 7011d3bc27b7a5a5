#pragma once

#include <QCursor>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace app {

// Ctrl+Up and Ctrl+Down, which move the selected item one row: the window's
// business, not the list's own keyboard's.
inline bool MovesSelectedItem(int key, Qt::KeyboardModifiers modifiers) {
    return (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier &&
           (key == Qt::Key_Up || key == Qt::Key_Down);
}

// What the list tells of the user's doings; points are in the list's own
// coordinates.
class ListControlEvents {
public:
    virtual ~ListControlEvents() = default;
    virtual bool dragOver(const QMimeData& dragged) = 0;
    virtual void drop(const QMimeData& dragged) = 0;
    virtual void keyDown(int key, Qt::KeyboardModifiers modifiers) = 0;
    virtual void doubleClick() = 0;
    virtual void mouseDown(Qt::MouseButton button) = 0;
    virtual void itemClick(int number) = 0;
    virtual void mouseMove(Qt::MouseButtons buttons, QPoint point) = 0;
    virtual void mouseUp() = 0;
};

// The file list's operations as the rest of the program uses them. Items are
// numbered from 1 in the order of appending; each holds exactly one text.
class ListControl {
public:
    virtual ~ListControl() = default;

    virtual QWidget* widget() = 0;

    virtual void addColumnHeader(const QString& text) = 0;
    virtual void setColumnWidth(int column, int pixels) = 0;
    virtual int columnCount() const = 0;
    virtual QString columnHeader(int column) const = 0;
    virtual int columnWidth(int column) const = 0;

    virtual void append(const QString& text) = 0;
    // Appends the texts in order in one update of the view.
    virtual void appendMany(const QStringList& texts) = 0;
    virtual int itemCount() const = 0;
    virtual QString itemText(int number) const = 0;
    virtual void setItemText(int number, const QString& text) = 0;
    virtual void remove(int number) = 0;
    virtual void clear() = 0;
    virtual std::optional<int> selectedItem() const = 0;
    virtual std::optional<int> itemAt(QPoint point) const = 0;
    virtual void select(int number) = 0;
    virtual void makeVisible(int number) = 0;

    // The row height and the visible height of the list, in pixels.
    virtual int rowHeight() const = 0;
    virtual int visibleHeight() const = 0;

    // The list's own pointer: the cursor given, or the standard arrow.
    virtual void setListPointer(const std::optional<QCursor>& cursor) = 0;
    // While the window is busy the list shows the hourglass, whatever its own
    // pointer; afterwards its own pointer again.
    virtual void setBusyPointer(bool busy) = 0;

    // Where the list's events go.
    virtual void setEvents(ListControlEvents* events) = 0;
};

// Made by the file list subsystem; the window owns it.
std::unique_ptr<ListControl> CreateListView1(QWidget* parent);

}  // namespace app
