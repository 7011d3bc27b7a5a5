#include "app/path_helpers.h"

#include "app/list_control.h"
#include "platform/file_name.h"
#include "platform/runtime_error.h"
#include "platform/shell.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace app {

QChar SeparatorOf(PathStyle style) {
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

QString GetFileName(const QString& path, PathStyle style) {
    const qsizetype last = path.lastIndexOf(SeparatorOf(style));
    return last < 0 ? path : path.mid(last + 1);
}

QString GetFolderPart(const QString& path, PathStyle style) {
    const qsizetype last = path.lastIndexOf(SeparatorOf(style));
    return last < 0 ? QString() : path.left(last + 1);
}

QString StripExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 1 ? name.left(dot) : name;
}

namespace {

// One left-to-right pass: each pair of separators becomes one; pairs do not
// overlap, so three in a row become two.
QString CollapsePairs(QStringView text, QChar separator) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        result.append(text[i]);
        if (text[i] == separator && i + 1 < text.size() && text[i + 1] == separator) {
            ++i;
        }
    }
    return result;
}

}  // namespace

QString CollapseBackslashes(const QString& path, PathStyle style) {
    const QChar separator = SeparatorOf(style);
    const QChar pair[] = {separator, separator};
    const bool networkStyle = style == PathStyle::Windows && path.startsWith(separator);
    if (!networkStyle && !path.contains(QStringView(pair, 2))) {
        return path;  // the usual case: nothing to collapse
    }
    if (!path.startsWith(separator)) {
        return CollapsePairs(path, separator);
    }
    qsizetype k = 1;
    while (k < path.size() && path[k] == separator) {
        ++k;
    }
    // A Windows network path keeps its two leading separators; POSIX has one root.
    const QString lead = style == PathStyle::Windows ? QString(2, separator) : QString(separator);
    return lead + CollapsePairs(QStringView(path).mid(k), separator);
}

namespace {

// The system reads a path up to its first NUL: a path holding one would be
// answered for a shorter path than the one asked about.
bool IsAskablePath(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(0));
}

}  // namespace

bool FileExists(const QString& path) {
    if (!IsAskablePath(path)) {
        return false;
    }
    struct stat info {};
    return ::stat(platform::EncodeFileName(path).constData(), &info) == 0;
}

std::optional<bool> IsFolder(const QString& path) {
    struct stat info {};
    if (!IsAskablePath(path) || ::stat(platform::EncodeFileName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return S_ISDIR(info.st_mode);
}

QString GetSpecialFolderPath(const platform::Shell& shell, int folderNumber) {
    return shell.specialFolderPath(folderNumber);
}

QString GetDesktopFolder(const platform::Shell& shell) {
    const QString desktop = GetSpecialFolderPath(shell, platform::kDesktopFolder);
    if (desktop.isEmpty()) {
        throw platform::RuntimeError(
            platform::error_number::kInvalidArgument,
            platform::DescriptionOf(platform::error_number::kInvalidArgument));
    }
    return desktop + SeparatorOf(kNativePathStyle);
}

QString DefaultOutputFolder(const platform::Shell& shell) {
    const QChar separator = SeparatorOf(kNativePathStyle);
    for (const int number :
         {platform::kDesktopFolder, platform::kPicturesFolder, platform::kHomeFolder}) {
        const QString folder = GetSpecialFolderPath(shell, number);
        if (IsFolder(folder).value_or(false)) {
            return folder.endsWith(separator) ? folder : folder + separator;
        }
    }
    return GetDesktopFolder(shell);
}

bool IsInList(const ListControl& list, const QString& text) {
    bool found = false;
    const int count = list.itemCount();
    for (int number = 1; number <= count; ++number) {
        if (list.itemText(number) == text) {
            found = true;
        }
    }
    return found;
}

QString AppTitleFor(const QString& productName) {
    qsizetype blank = productName.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) {
        return productName;
    }
    QString title = productName.left(blank);
    while (title.size() > 40 && (blank = title.lastIndexOf(QLatin1Char(' '))) >= 0) {
        title = title.left(blank);
    }
    return title;
}

namespace {

// Kept apart from Qt's application display name on purpose: the X11 and
// Wayland platforms append that name to every window's title, and the boxes'
// titles must read exactly "Application Error" or the product name.
QString& StoredAppTitle() {
    static QString title;
    return title;
}

}  // namespace

void SetAppTitle() {
    StoredAppTitle() = AppTitleFor(kProductName);
}

QString AppTitle() {
    const QString& title = StoredAppTitle();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

}  // namespace app
