/*
 * Declares the file list's model, which keeps zero-based rows of texts in the order they were
 * appended, plus one header per column. Views read it through the overrides, and it changes only
 * through the methods below, which tell the views.
 */
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <vector>

namespace filelist {

// The texts of the file list, in the order of appending, and its column headers.
class FileListModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void addColumnHeader(const QString& text);
    const QStringList& columnHeaders() const { return headers_; }

    void append(const QString& text);
    void appendMany(const QStringList& texts);
    // There is no bounds check, so the row must lie in 0 to rowCount() - 1.
    const QString& text(int row) const { return texts_[static_cast<std::size_t>(row)]; }
    void setText(int row, const QString& text);
    void removeAt(int row);
    void clear();

private:
    std::vector<QString> texts_;
    QStringList headers_;
};

}  // namespace filelist
