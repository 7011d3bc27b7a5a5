#pragma once

#include "platform/file_descriptor.h"

#include <QString>

#include <optional>
#include <utility>

#include <sys/stat.h>

namespace platform {

// File attributes as the program knows them.
namespace attribute {
inline constexpr int kReadOnly = 1;
inline constexpr int kHidden = 2;
inline constexpr int kSystem = 4;
inline constexpr int kDirectory = 16;
inline constexpr int kArchive = 32;
inline constexpr int kAlias = 1024;
}  // namespace attribute

// The attribute number of a path: directory 16; read-only 1 when the owner may
// not write; hidden 2 for a name starting with "."; system 4 on hidden folders
// (the dot-folders hold what other systems mark hidden and system); archive 32
// on every regular file; alias 1024 for a symbolic link. Links are followed for
// everything but the alias bit. None when the path cannot be read.
std::optional<int> AttributesOf(const QString& path);

// The attribute number of what a status call found, links followed, for an
// entry that is a link or not and whose name is hidden or not.
int AttributesFrom(const struct stat& info, bool link, bool hidden);

// An existing regular file, links followed; the file is never opened, so a
// FIFO does not block.
bool IsExistingFile(const QString& path);

// Asks about the entries of one folder through a handle of the folder, which
// spares the system looking up the whole path again for every name. The
// folder is opened at the first question: one whose listing told everything
// is not opened again.
class FolderProbe {
public:
    explicit FolderProbe(QString folder) : folder_(std::move(folder)) {}

    // As IsExistingFile and AttributesOf, for a name in the folder.
    bool isExistingFile(const QString& name) const;
    std::optional<int> attributesOf(const QString& name) const;

private:
    int descriptor() const;

    QString folder_;
    mutable std::optional<FileDescriptor> fd_;
};

}  // namespace platform
