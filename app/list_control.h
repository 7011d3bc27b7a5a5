#pragma once

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace app {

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

    // Dragged data: accepts tells whether the list takes it, dropped gets it.
    virtual void setDropHandlers(std::function<bool(const QMimeData&)> accepts,
                                 std::function<void(const QMimeData&)> dropped) = 0;
};

// Made by the file list subsystem; the window owns it.
std::unique_ptr<ListControl> CreateListView1(QWidget* parent);

}  // namespace app
