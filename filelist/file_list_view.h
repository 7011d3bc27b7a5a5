#pragma once

#include "app/list_control.h"
#include "filelist/file_list_model.h"

#include <QPersistentModelIndex>
#include <QTreeView>

namespace filelist {

inline const QString kListHoverHint = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.");

// ListView1: a details view with one column over the file list's model. The
// column's divider can be dragged past the right edge; the list then scrolls
// sideways so whole paths can be read.
class FileListView final : public QTreeView, public app::ListControl {
public:
    explicit FileListView(QWidget* parent);

    FileListModel& model() { return model_; }

    QWidget* widget() override { return this; }

    void addColumnHeader(const QString& text) override;
    void setColumnWidth(int column, int pixels) override;
    int columnCount() const override;
    QString columnHeader(int column) const override;
    int columnWidth(int column) const override;

    void append(const QString& text) override;
    void appendMany(const QStringList& texts) override;
    int itemCount() const override;
    QString itemText(int number) const override;
    void setItemText(int number, const QString& text) override;
    void remove(int number) override;
    void clear() override;
    std::optional<int> selectedItem() const override;
    std::optional<int> itemAt(QPoint point) const override;
    void select(int number) override;
    void makeVisible(int number) override;
    int rowHeight() const override;
    int visibleHeight() const override;
    void setListPointer(const std::optional<QCursor>& cursor) override;
    void setBusyPointer(bool busy) override;
    void setEvents(app::ListControlEvents* events) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int rowOf(int number) const;
    void showPointer();
    void widenToCurrentItem();

    FileListModel model_;
    bool acceptsDrag(const QMimeData* dragged) const;
    bool answerCopy(QDropEvent& event) const;

    app::ListControlEvents* events_ = nullptr;
    // The list's own pointer, once one is set; until then the window's shows.
    std::optional<QCursor> pointer_;
    bool busy_ = false;
    // The row the window selected since the last press: the moved item's.
    QPersistentModelIndex selectedSincePress_;
};

}  // namespace filelist
