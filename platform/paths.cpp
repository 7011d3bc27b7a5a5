/*
 * Turns paths into the absolute, cleaned form the program keeps, tests for the root, follows links
 * with realpath and recovers the exact bytes of names that Qt's dialogs turn into replacement
 * marks. The recovery walks a dialog path one part at a time. It keeps each part that exists as
 * given, and otherwise scans the parent folder for the single entry that Qt would show the same
 * way. When in doubt it gives back the path untouched. Names go to the system through SystemPath
 * and come back through DecodeFileName.
 */
#include "platform/paths.h"

#include "platform/file_descriptor.h"
#include "platform/file_name.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The entries of the folder whose names Qt shows as the given text.
QStringList EntriesShownAs(const QString& folder, const QString& shown) {
    QStringList matches;
    const FolderHandle dir(::opendir(SystemPath(folder).constData()));
    // A folder that cannot be opened gives no entries at all, so the list comes back empty and the
    // caller gives up.
    while (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr) {
        if (QFile::decodeName(entry->d_name) == shown) {
            matches.append(DecodeFileName(entry->d_name));
        }
    }
    return matches;
}

}  // namespace

// "/" and "///" count as the root; the empty text does not.
bool IsRootFolder(const QString& path) {
    return !path.isEmpty() &&
           std::all_of(path.begin(), path.end(), [](QChar c) { return c == QLatin1Char('/'); });
}

QString AbsolutePath(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(path);
    }
    QByteArray current(PATH_MAX, '\0');
    // When the current folder cannot be read, a relative path is taken from the root: "a/../b"
    // becomes "/b".
    if (::getcwd(current.data(), current.size()) == nullptr) {
        return QDir::cleanPath(QLatin1Char('/') + path);
    }
    return QDir::cleanPath(DecodeFileName(current.constData()) + QLatin1Char('/') + path);
}

QString PathFromQtDialog(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || !path.contains(QChar::ReplacementCharacter)) {
        return path;
    }
    QString found;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Before any part is found, its parent is the root itself, not the empty text.
        const QString folder = found.isEmpty() ? QStringLiteral("/") : found;
        struct stat info {};
        if (!part.contains(QChar::ReplacementCharacter) ||
            ::lstat(SystemPath(found + QLatin1Char('/') + part).constData(), &info) == 0) {
            found += QLatin1Char('/') + part;
            continue;
        }
        const QStringList matches = EntriesShownAs(folder, part);
        if (matches.size() != 1) {
            return path;  // gone, or more than one name looks the same
        }
        found += QLatin1Char('/') + matches.first();
    }
    // A path made only of slashes has no parts and comes back as given.
    return found.isEmpty() ? path : found;
}

std::optional<QString> ResolvedPath(const QString& path) {
    const QByteArray native = SystemPath(path);
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        native.isEmpty() ? nullptr : ::realpath(native.constData(), nullptr), &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return DecodeFileName(resolved.get());
}

}  // namespace platform
