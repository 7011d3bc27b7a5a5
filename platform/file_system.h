#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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

// An existing regular file, links followed; the file is never opened, so a
// FIFO does not block.
bool IsExistingFile(const QString& path);

// Asks about the entries of one folder through a handle of the folder, which
// spares the system looking up the whole path again for every name.
class FolderProbe {
public:
    explicit FolderProbe(const QString& folder);
    ~FolderProbe();
    FolderProbe(const FolderProbe&) = delete;
    FolderProbe& operator=(const FolderProbe&) = delete;

    // As IsExistingFile and AttributesOf, for a name in the folder.
    bool isExistingFile(const QString& name) const;
    std::optional<int> attributesOf(const QString& name) const;

private:
    int fd_ = -1;
};

// True when the folder is the root of the file system.
bool IsRootFolder(const QString& path);

// The names of a folder's files (never folders) whose names match the wildcard
// pattern ("*" and "?", letter case ignored; "*.*" matches every name), in the
// desktop's order: natural (2 before 10), ignoring case. Throws
// platform::RuntimeError 70 (permission denied) or 76 (path not found) when
// the folder cannot be listed.
QStringList ListMatchingFiles(const QString& folder, const QString& pattern);

// The names of a folder's sub-folders, links to folders included, in the same
// order. Throws 70 or 76 like ListMatchingFiles.
QStringList ListSubFolders(const QString& folder);

// True when the wildcard pattern matches the name, ignoring letter case.
bool MatchesWildcard(QStringView name, QStringView pattern);

// The desktop's order of names: digit runs compare as numbers, letters
// ignoring case.
bool NaturalLess(const QString& a, const QString& b);

// True when the folder is a symbolic link to one of the folders above it, so
// that entering it would walk the same folders again and again.
bool LeadsBackUp(const QString& folder);

}  // namespace platform
