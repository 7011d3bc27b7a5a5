#include "filelist/file_list_view.h"

#include "filelist/file_list_accessible.h"

#include "platform/runtime_error.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

namespace filelist {

// Qt's tree makes its own interface for assistive tools while it is built: the
// list's factory is in place before.
FileListView::FileListView(QWidget* parent)
    : QTreeView((InstallFileListAccessible(), parent)), model_(this) {
    setModel(&model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Scrolled by whole items, a list whose last row shows only in part would
    // jump two rows to show the row below that one in full, and an item held at
    // the bottom edge would skip every other row. By pixels, the row brought
    // into view lands exactly at the edge, under a pointer held there.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setSectionsMovable(false);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    font.setBold(true);
    setFont(font);
    setToolTip(kListHoverHint);
    // Qt's item views give assistive tools no tooltip as their description.
    setAccessibleDescription(kListHoverHint);
}

int FileListView::rowOf(int number) const {
    if (number < 1 || number > itemCount()) {
        throw platform::RuntimeError(
            platform::error_number::kIndexOutOfBounds,
            platform::DescriptionOf(platform::error_number::kIndexOutOfBounds));
    }
    return number - 1;
}

void FileListView::addColumnHeader(const QString& text) {
    model_.addColumnHeader(text);
}

void FileListView::setColumnWidth(int column, int pixels) {
    if (column < 0 || column >= model_.columnCount()) {
        throw platform::RuntimeError(
            platform::error_number::kIndexOutOfBounds,
            platform::DescriptionOf(platform::error_number::kIndexOutOfBounds));
    }
    QTreeView::setColumnWidth(column, pixels);
}

int FileListView::columnCount() const {
    return static_cast<int>(model_.columnHeaders().size());
}

QString FileListView::columnHeader(int column) const {
    return model_.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

int FileListView::columnWidth(int column) const {
    return QTreeView::columnWidth(column);
}

void FileListView::append(const QString& text) {
    model_.append(text);
}

void FileListView::appendMany(const QStringList& texts) {
    model_.appendMany(texts);
}

int FileListView::itemCount() const {
    return model_.rowCount();
}

QString FileListView::itemText(int number) const {
    return model_.text(rowOf(number));
}

void FileListView::setItemText(int number, const QString& text) {
    model_.setText(rowOf(number), text);
}

void FileListView::remove(int number) {
    model_.removeAt(rowOf(number));
}

void FileListView::clear() {
    model_.clear();
}

std::optional<int> FileListView::selectedItem() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return std::nullopt;
    }
    return rows.first().row() + 1;
}

std::optional<int> FileListView::itemAt(QPoint point) const {
    // Qt finds a row for any height, even one above or below the list: only
    // the rows the user sees can be under the pointer.
    if (!viewport()->rect().contains(point)) {
        return std::nullopt;
    }
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) {
        return std::nullopt;
    }
    return index.row() + 1;
}

// Selecting leaves the scrolling to the caller: a move held at the list's edge
// scrolls by its own rule, and the view's own scrolling to the selected row
// would add to it.
void FileListView::select(int number) {
    const QModelIndex index = model_.index(rowOf(number), 0);
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setAutoScroll(scrolls);
    selectedSincePress_ = index;
}

void FileListView::makeVisible(int number) {
    const QModelIndex index = model_.index(rowOf(number), 0);
    scrollTo(index, QAbstractItemView::EnsureVisible);
    // Brought in at the bottom, the row keeps its last line of pixels hidden.
    const int hidden = visualRect(index).bottom() - viewport()->rect().bottom();
    if (hidden > 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + hidden);
    }
}

int FileListView::rowHeight() const {
    const int measured = model_.rowCount() > 0 ? QTreeView::rowHeight(model_.index(0, 0)) : 0;
    return measured > 0 ? measured : fontMetrics().height();
}

int FileListView::visibleHeight() const {
    return viewport()->height();
}

void FileListView::setListPointer(const std::optional<QCursor>& cursor) {
    pointer_ = cursor.value_or(QCursor(Qt::ArrowCursor));
    showPointer();
}

void FileListView::setBusyPointer(bool busy) {
    busy_ = busy;
    showPointer();
}

// The viewport's own cursor hides the window's, so the hourglass is set on it
// as well.
void FileListView::showPointer() {
    if (busy_) {
        viewport()->setCursor(Qt::WaitCursor);
    } else if (pointer_) {
        viewport()->setCursor(*pointer_);
    } else {
        viewport()->unsetCursor();
    }
}

void FileListView::setEvents(app::ListControlEvents* events) {
    events_ = events;
    setAcceptDrops(events != nullptr);
    viewport()->setAcceptDrops(events != nullptr);
    viewport()->setMouseTracking(events != nullptr);
}

bool FileListView::acceptsDrag(const QMimeData* dragged) const {
    return events_ != nullptr && dragged != nullptr && events_->dragOver(*dragged);
}

// The dropped files are only read, never moved: the list answers copy from the
// moment the drag enters, whatever the source proposes. A source told "move"
// would delete the user's originals. A drag that does not offer copy is
// refused, since Qt would otherwise answer with the source's own proposal.
bool FileListView::answerCopy(QDropEvent& event) const {
    if (!event.possibleActions().testFlag(Qt::CopyAction) || !acceptsDrag(event.mimeData())) {
        event.ignore();
        return false;
    }
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    answerCopy(*event);
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    answerCopy(*event);
}

void FileListView::dropEvent(QDropEvent* event) {
    if (answerCopy(*event)) {
        events_->drop(*event->mimeData());
    }
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // Qt would first move the current row away from the item to be moved.
    if (events_ != nullptr && app::MovesSelectedItem(event->key(), event->modifiers())) {
        event->accept();
        events_->keyDown(event->key(), event->modifiers());
        return;
    }
    if (event->key() == Qt::Key_Right &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        widenToCurrentItem();
    }
    QTreeView::keyPressEvent(event);  // Left and Right scroll sideways
    if (events_ != nullptr) {
        events_->keyDown(event->key(), event->modifiers());
    }
}

// A path cut at the column's edge is read from the keyboard with Right: the
// column widens to the current item's whole text, as dragging the header's
// divider would widen it, and Qt's Right then scrolls toward the text's end.
void FileListView::widenToCurrentItem() {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return;
    }
    const int needed = sizeHintForIndex(current).width();
    if (needed > QTreeView::columnWidth(0)) {
        QTreeView::setColumnWidth(0, needed);
        updateGeometries();  // the new scroll range, before Qt scrolls by it
    }
}

// The focus shows on the current row; with no current row (an empty list, or
// none chosen yet) the first row's place shows it, as the style draws a focus
// mark, also before the keyboard was used: the list has the focus from the
// start, and an empty list shows nothing else that would tell.
void FileListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!hasFocus() || currentIndex().isValid()) {
        return;
    }
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.state |= QStyle::State_KeyboardFocusChange;
    option.rect = QRect(0, 0, viewport()->width(), rowHeight());
    option.backgroundColor = palette().color(QPalette::Base);
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    if (events_ != nullptr) {
        events_->doubleClick();
    }
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    selectedSincePress_ = QPersistentModelIndex();
    QTreeView::mousePressEvent(event);  // selects the item under the pointer first
    if (events_ == nullptr) {
        return;
    }
    events_->mouseDown(event->button());
    if (const std::optional<int> item = itemAt(event->position().toPoint())) {
        events_->itemClick(*item);
    }
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    // With a button held, the window moves items itself; the view's own drag
    // selection would fight it.
    if (event->buttons() == Qt::NoButton || events_ == nullptr) {
        QTreeView::mouseMoveEvent(event);
    }
    if (events_ != nullptr) {
        events_->mouseMove(event->buttons(), event->position().toPoint());
    }
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    // Pressed on the row already selected, Qt selects at the release whatever
    // row is under the pointer then. An item moved since the press stays the
    // selected one, so that Delete removes that item.
    if (selectedSincePress_.isValid()) {
        select(selectedSincePress_.row() + 1);
    }
    selectedSincePress_ = QPersistentModelIndex();
    if (events_ != nullptr) {
        events_->mouseUp();
    }
}

}  // namespace filelist

namespace app {

std::unique_ptr<ListControl> CreateListView1(QWidget* parent) {
    return std::make_unique<filelist::FileListView>(parent);
}

}  // namespace app
