#include "platform/file_system.h"

#include "platform/runtime_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

bool IsHiddenName(QStringView name) {
    return name.startsWith(QLatin1Char('.'));
}

QStringView NameOf(QStringView path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

[[noreturn]] void ThrowListingError(const QString& folder, int error) {
    const int number = (error == EACCES || error == EPERM)     ? error_number::kPermissionDenied
                       : (error == ENOENT || error == ENOTDIR) ? error_number::kPathNotFound
                                                               : error_number::kPathFileAccess;
    throw RuntimeError(number, DescriptionOf(number) + QStringLiteral(" (") + folder +
                                   QStringLiteral("): ") +
                                   QString::fromLocal8Bit(std::strerror(error)));
}

enum class EntryKind { File, Folder, Other };

// What an entry is, from the listing's own type where it tells, else from stat.
EntryKind KindOf(const QByteArray& folder, const dirent& entry) {
    if (entry.d_type == DT_REG) {
        return EntryKind::File;
    }
    if (entry.d_type == DT_DIR) {
        return EntryKind::Folder;
    }
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
        return EntryKind::Other;
    }
    struct stat info {};
    const QByteArray path = folder + '/' + entry.d_name;
    if (::stat(path.constData(), &info) != 0) {
        return EntryKind::Other;
    }
    return S_ISREG(info.st_mode)   ? EntryKind::File
           : S_ISDIR(info.st_mode) ? EntryKind::Folder
                                   : EntryKind::Other;
}

template <typename Keep>
QStringList ListEntries(const QString& folder, Keep keep) {
    QByteArray native = Native(folder);
    while (native.size() > 1 && native.endsWith('/')) {
        native.chop(1);
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(native.constData()));
    if (!dir) {
        ThrowListingError(folder, errno);
    }
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            if (auto name = keep(KindOf(native, *entry), entry->d_name)) {
                names.append(*std::move(name));
            }
        }
        errno = 0;
    }
    if (errno != 0) {
        ThrowListingError(folder, errno);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Most names are ASCII: fold those without the Unicode tables.
QChar Folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128) {
        return QChar(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
    }
    return c.toCaseFolded();
}

}  // namespace

namespace {

std::optional<int> AttributesAt(int dirFd, const QByteArray& native, QStringView name) {
    struct stat link {};
    if (native.isEmpty() || ::fstatat(dirFd, native.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    struct stat info = link;
    int attributes = 0;
    if (S_ISLNK(link.st_mode)) {
        attributes |= attribute::kAlias;
        if (::fstatat(dirFd, native.constData(), &info, 0) != 0) {
            return attributes;  // a dangling link is only a link
        }
    }
    const bool hidden = IsHiddenName(name);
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

bool IsExistingFileAt(int dirFd, const QByteArray& native) {
    struct stat info {};
    return !native.isEmpty() && ::fstatat(dirFd, native.constData(), &info, 0) == 0 &&
           S_ISREG(info.st_mode);
}

}  // namespace

std::optional<int> AttributesOf(const QString& path) {
    return AttributesAt(AT_FDCWD, Native(path), NameOf(path));
}

bool IsExistingFile(const QString& path) {
    return IsExistingFileAt(AT_FDCWD, Native(path));
}

FolderProbe::FolderProbe(const QString& folder)
    : fd_(::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

FolderProbe::~FolderProbe() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool FolderProbe::isExistingFile(const QString& name) const {
    return fd_ >= 0 && IsExistingFileAt(fd_, Native(name));
}

std::optional<int> FolderProbe::attributesOf(const QString& name) const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    return AttributesAt(fd_, Native(name), name);
}

bool IsRootFolder(const QString& path) {
    return !path.isEmpty() &&
           std::all_of(path.begin(), path.end(), [](QChar c) { return c == QLatin1Char('/'); });
}

QStringList ListMatchingFiles(const QString& folder, const QString& pattern) {
    const bool everything = pattern == QStringLiteral("*.*") || pattern == QStringLiteral("*");
    return ListEntries(folder,
                       [&](EntryKind kind, const char* entryName) -> std::optional<QString> {
                           if (kind != EntryKind::File) {
                               return std::nullopt;
                           }
                           QString name = QFile::decodeName(entryName);
                           if (!everything && !MatchesWildcard(name, pattern)) {
                               return std::nullopt;
                           }
                           return name;
                       });
}

QStringList ListSubFolders(const QString& folder) {
    return ListEntries(folder, [](EntryKind kind, const char* entryName) -> std::optional<QString> {
        if (kind != EntryKind::Folder) {
            return std::nullopt;
        }
        return QFile::decodeName(entryName);
    });
}

bool MatchesWildcard(QStringView name, QStringView pattern) {
    // Greedy matching with one backtrack point, as shells do for "*".
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || Folded(pattern[p]) == Folded(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit()) {
                ++ei;
            }
            while (ej < b.size() && b[ej].isDigit()) {
                ++ej;
            }
            // Compare the numbers without their leading zeros, by length first.
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && a[si] == QLatin1Char('0')) {
                ++si;
            }
            while (sj + 1 < ej && b[sj] == QLatin1Char('0')) {
                ++sj;
            }
            if (ei - si != ej - sj) {
                return ei - si < ej - sj;
            }
            const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj));
            if (c != 0) {
                return c < 0;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            const QChar x = Folded(a[i]);
            const QChar y = Folded(b[j]);
            if (x != y) {
                return x < y;
            }
        }
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) {
        return (a.size() - i) < (b.size() - j);
    }
    return a < b;  // names equal but for case or leading zeros: a stable order
}

bool LeadsBackUp(const QString& folder) {
    QByteArray native = Native(folder);
    while (native.size() > 1 && native.endsWith('/')) {
        native.chop(1);
    }
    struct stat link {};
    struct stat target {};
    if (::lstat(native.constData(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        ::stat(native.constData(), &target) != 0) {
        return false;
    }
    QByteArray above = native;
    while (above.size() > 1) {
        const qsizetype slash = above.lastIndexOf('/');
        above = slash <= 0 ? QByteArray("/") : above.left(slash);
        struct stat info {};
        if (::stat(above.constData(), &info) == 0 && info.st_dev == target.st_dev &&
            info.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

}  // namespace platform
