/*
 * Gives accessibility clients a view of the file list. A factory, installed once, answers for a
 * FileListView with a List interface whose child 0 is the column header and child r + 1 is the
 * item of row r. Child interfaces are made on first request, registered in Qt's cache and
 * remembered by id. An insertion, removal, move, reset or layout change of the model deletes all
 * of them, so rows are rebuilt on the next request. The header and the items share a base that has
 * no object and no children, and points back to the list.
 */
#include "filelist/file_list_accessible.h"

#include "filelist/file_list_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

namespace filelist {

namespace {

// The view's own focus and selection events number the header 0 and the item
// of row r as r + 1, as Qt's tree does; the list's children are numbered so.
constexpr int kHeaderChild = 0;

// With n rows, ChildOfRow(n) is also the child count, n + 1.
int ChildOfRow(int row) {
    return row + 1;
}

// Accessibility rectangles are in screen coordinates, so the widget's global origin is added to a
// rectangle given in the widget's own coordinates.
QRect OnScreen(const QWidget& widget, QRect rect) {
    return rect.translated(widget.mapToGlobal(QPoint(0, 0)));
}

// What the list's header and its files have in common: no object, no
// children, and the list as their parent.
class PartOfList : public QAccessibleInterface {
public:
    explicit PartOfList(FileListView* view) : view_(view) {}

    // QPointer clears itself when the view is destroyed, so an interface still in the cache
    // reports itself invalid.
    bool isValid() const override { return !view_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_->window()->windowHandle(); }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Names are read from the view and the model each time, so setting text has no effect.
    void setText(QAccessible::Text, const QString&) override {}

protected:
    FileListView& view() const { return *view_; }

private:
    QPointer<FileListView> view_;
};

// The list's column header, which names it.
class HeaderAccessible final : public PartOfList {
public:
    using PartOfList::PartOfList;

    QString text(QAccessible::Text t) const override {
        // Only the name is given: the header text of column 0.
        return t == QAccessible::Name ? view().columnHeader(0) : QString();
    }
    QRect rect() const override {
        const QHeaderView& header = *view().header();
        // The rectangle is the section's place in the header's viewport, with the header's full
        // height, mapped to the screen.
        return OnScreen(*header.viewport(), QRect(header.sectionViewportPosition(0), 0,
                                                  header.sectionSize(0), header.height()));
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = view().header()->isHidden();
        return state;
    }
};

// One file of the list.
class ItemAccessible final : public PartOfList {
public:
    ItemAccessible(FileListView* view, const QModelIndex& index)
        : PartOfList(view), index_(index) {}

    bool isValid() const override { return PartOfList::isValid() && index_.isValid(); }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? index_.data(Qt::DisplayRole).toString() : QString();
    }
    QRect rect() const override { return OnScreen(*view().viewport(), view().visualRect(index_)); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.focusable = true;
        state.selected = view().selectionModel()->isSelected(index_);
        state.focused = view().hasFocus() && view().currentIndex() == index_;
        // An item scrolled out of the viewport counts as invisible.
        state.invisible = !view().viewport()->rect().intersects(view().visualRect(index_));
        return state;
    }

private:
    // A persistent index follows its row through moves and becomes invalid once the row is
    // removed, which isValid then reports.
    QPersistentModelIndex index_;
};

class ListAccessible final : public QAccessibleWidget {
public:
    explicit ListAccessible(FileListView* view) : QAccessibleWidget(view, QAccessible::List) {
        // The items' interfaces are made once each and kept in Qt's cache; a
        // change of the rows makes them anew.
        QAbstractItemModel* model = &view->model();
        // The view is the connections' context, so Qt drops them when the view goes away.
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            connections_.push_back(
                QObject::connect(model, signal, view, [this] { forgetItems(); }));
        }
        connections_.push_back(QObject::connect(model, &QAbstractItemModel::rowsMoved, view,
                                                [this] { forgetItems(); }));
        connections_.push_back(QObject::connect(model, &QAbstractItemModel::modelReset, view,
                                                [this] { forgetItems(); }));
        connections_.push_back(QObject::connect(model, &QAbstractItemModel::layoutChanged, view,
                                                [this] { forgetItems(); }));
    }
    ~ListAccessible() override {
        for (const QMetaObject::Connection& connection : connections_) {
            QObject::disconnect(connection);
        }
        // The children are deleted from Qt's cache together with the list, so none outlives it.
        forgetItems();
    }
    ListAccessible(const ListAccessible&) = delete;
    ListAccessible& operator=(const ListAccessible&) = delete;

    // The count is the header plus one child per row.
    int childCount() const override { return ChildOfRow(view().model().rowCount()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // A child made before is returned from the cache, so each one is made only once until the
        // next forgetItems().
        const auto known = ids_.find(index);
        if (known != ids_.end()) {
            return QAccessible::accessibleInterface(known->second);
        }
        // Qt's cache owns the interface.
        QAccessibleInterface* child =
            index == kHeaderChild
                ? static_cast<QAccessibleInterface*>(
                      std::make_unique<HeaderAccessible>(&view()).release())
                : std::make_unique<ItemAccessible>(&view(), view().model().index(index - 1, 0))
                      .release();
        // ids_ is mutable so that the const child() can remember the id it registered.
        ids_[index] = QAccessible::registerAccessibleInterface(child);
        return child;
    }
    // The search covers only the children made so far. Any other interface gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : ids_) {
            if (QAccessible::accessibleInterface(id) == child) {
                return index;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Qt passes screen coordinates. A point over the header or an empty area gives an invalid
        // index and so nullptr.
        const QPoint inViewport = view().viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view().indexAt(inViewport);
        return index.isValid() ? child(ChildOfRow(index.row())) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view().currentIndex();
        // The focus child is the current row's item, or no child when there is no current index.
        return current.isValid() ? child(ChildOfRow(current.row())) : nullptr;
    }

private:
    FileListView& view() const { return *static_cast<FileListView*>(widget()); }

    void forgetItems() {
        for (const auto& [index, id] : ids_) {
            QAccessible::deleteAccessibleInterface(id);
        }
        ids_.clear();
    }

    mutable std::map<int, QAccessible::Id> ids_;
    std::vector<QMetaObject::Connection> connections_;
};

// The factory answers only for a FileListView asked for under the QTreeView class name. Any other
// request returns nullptr, so Qt's own interfaces are used for it.
QAccessibleInterface* FileListAccessibleOf(const QString& className, QObject* object) {
    auto* view = dynamic_cast<FileListView*>(object);
    if (view == nullptr || className != QLatin1String("QTreeView")) {
        return nullptr;
    }
    return std::make_unique<ListAccessible>(view).release();  // Qt's cache owns it
}

}  // namespace

void InstallFileListAccessible() {
    // The static is initialised once, so calling this again does not install the factory a second
    // time.
    [[maybe_unused]] static const bool installed =
        (QAccessible::installFactory(&FileListAccessibleOf), true);
}

}  // namespace filelist
