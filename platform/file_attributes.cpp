/*
 * Answers attribute and existence questions with fstatat, either relative to the current directory
 * or relative to a folder descriptor that FolderProbe opens on first use and keeps. Each path or
 * name is first turned into system bytes by SystemPath; when that yields empty bytes, the query
 * fails as it would for a missing file. AttributesFrom turns one status result into the attribute
 * bits.
 */
#include "platform/file_attributes.h"

#include "platform/file_name.h"

#include <fcntl.h>

namespace platform {

namespace {

bool IsHiddenName(QStringView name) {
    return name.startsWith(QLatin1Char('.'));
}

// Trailing slashes are dropped first, so "a/.cache/" yields ".cache" and counts as hidden; "/"
// stays "/" because the loop always keeps one character.
QStringView NameOf(QStringView path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

std::optional<int> AttributesAt(int dirFd, const QByteArray& native, QStringView name) {
    struct stat info {};
    // This first call does not follow links, so it can tell whether the entry itself is a link;
    // the second call follows the link to the target.
    if (native.isEmpty() || ::fstatat(dirFd, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    const bool link = S_ISLNK(info.st_mode);
    if (link && ::fstatat(dirFd, native.constData(), &info, 0) != 0) {
        return attribute::kAlias;  // a dangling link is only a link
    }
    return AttributesFrom(info, link, IsHiddenName(name));
}

bool IsExistingFileAt(int dirFd, const QByteArray& native) {
    struct stat info {};
    return !native.isEmpty() && ::fstatat(dirFd, native.constData(), &info, 0) == 0 &&
           S_ISREG(info.st_mode);
}

}  // namespace

int AttributesFrom(const struct stat& info, bool link, bool hidden) {
    int attributes = link ? attribute::kAlias : 0;
    if (S_ISDIR(info.st_mode)) {
        attributes |=
            attribute::kDirectory | (hidden ? attribute::kHidden | attribute::kSystem : 0);
    } else {
        attributes |=
            (S_ISREG(info.st_mode) ? attribute::kArchive : 0) | (hidden ? attribute::kHidden : 0);
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        attributes |= attribute::kReadOnly;
    }
    return attributes;
}

std::optional<int> AttributesOf(const QString& path) {
    return AttributesAt(AT_FDCWD, SystemPath(path), NameOf(path));
}

bool IsExistingFile(const QString& path) {
    return IsExistingFileAt(AT_FDCWD, SystemPath(path));
}

int FolderProbe::descriptor() const {
    if (!fd_) {
        // A failed open stores -1, so a folder that cannot be opened is not tried again for this
        // probe, and every later question returns none or false.
        fd_.emplace(::open(SystemPath(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fd_->get();
}

bool FolderProbe::isExistingFile(const QString& name) const {
    const int fd = descriptor();
    return fd >= 0 && IsExistingFileAt(fd, SystemPath(name));
}

std::optional<int> FolderProbe::attributesOf(const QString& name) const {
    const int fd = descriptor();
    if (fd < 0) {
        return std::nullopt;
    }
    // The name is already a single entry of the folder, so it is checked for hiddenness as it is,
    // without NameOf.
    return AttributesAt(fd, SystemPath(name), name);
}

}  // namespace platform
