#pragma once

#include <QString>

#include <optional>

namespace platform {
class Shell;
}

namespace app {

class ListControl;

// The helpers take a path style so the documented Windows-style examples stay
// testable; the program itself always works in the native POSIX style.
enum class PathStyle { Windows, Posix };
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;

QChar SeparatorOf(PathStyle style);

QString GetFileName(const QString& path, PathStyle style = kNativePathStyle);
QString GetFolderPart(const QString& path, PathStyle style = kNativePathStyle);
QString StripExtension(const QString& name);
QString CollapseBackslashes(const QString& path, PathStyle style = kNativePathStyle);

// Probes: every failure of the question they ask becomes their answer.
bool FileExists(const QString& path);
std::optional<bool> IsFolder(const QString& path);

QString GetSpecialFolderPath(const platform::Shell& shell, int folderNumber);
// The desktop folder with a trailing separator; throws invalid-argument (5)
// when the desktop has no folder.
QString GetDesktopFolder(const platform::Shell& shell);
// The output folder offered at the first start: the first of the desktop, the
// pictures folder and the home folder that is an existing folder, with a
// trailing separator; the desktop folder as GetDesktopFolder gives it when
// none of them is.
QString DefaultOutputFolder(const platform::Shell& shell);

bool IsInList(const ListControl& list, const QString& text);

inline const QString kProductName = QStringLiteral("Orvandel");

// The title for a product name: cut before the last blank, then again while
// longer than 40 characters. A name without a blank is kept as it is.
QString AppTitleFor(const QString& productName);
void SetAppTitle();
// The title of every message box that has none of its own.
QString AppTitle();

}  // namespace app
