/*
 * Keeps the file list's texts and column headers for a view, with column 0 as the only column that
 * holds data. It announces each change through Qt's begin/end calls or change signals, so attached
 * views stay in step. A text is displayed through platform::DisplayFileName but is given unchanged
 * for editing.
 */
#include "filelist/file_list_model.h"

#include "platform/file_name.h"

#include <algorithm>

namespace filelist {

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    // The items' texts stand in the first column, whether or not it has a header yet.
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(headers_.size()));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // Columns beyond the first hold nothing, and a row past the end yields an empty value.
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return platform::DisplayFileName(text(index.row()));
    }
    if (role == Qt::EditRole) {
        return text(index.row());
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size()) {
        return headers_[section];
    }
    return QAbstractListModel::headerData(section, orientation, role);
}

void FileListModel::addColumnHeader(const QString& text) {
    const int column = static_cast<int>(headers_.size());
    // The first header names the column that already exists, so only its header changes. A second
    // header inserts column 1, taking the count from 1 to 2.
    if (column == 0) {
        headers_.append(text);
        emit headerDataChanged(Qt::Horizontal, 0, 0);
        return;
    }
    beginInsertColumns({}, column, column);
    headers_.append(text);
    endInsertColumns();
}

void FileListModel::append(const QString& text) {
    const int row = rowCount();
    beginInsertRows({}, row, row);
    texts_.push_back(text);
    endInsertRows();
}

void FileListModel::appendMany(const QStringList& texts) {
    if (texts.isEmpty()) {
        return;
    }
    const int first = rowCount();
    // An empty list returned above, because first to first - 1 is no valid range. Appending 3
    // texts to 5 rows inserts rows 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(texts.size()) - 1);
    texts_.insert(texts_.end(), texts.begin(), texts.end());
    endInsertRows();
}

void FileListModel::setText(int row, const QString& text) {
    // The row is not checked, so it must lie in 0 to rowCount() - 1.
    texts_[static_cast<std::size_t>(row)] = text;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void FileListModel::removeAt(int row) {
    beginRemoveRows({}, row, row);
    texts_.erase(texts_.begin() + row);
    endRemoveRows();
}

void FileListModel::clear() {
    beginResetModel();
    texts_.clear();
    endResetModel();
}

}  // namespace filelist
