#pragma once

#include <QString>

#include <optional>

namespace platform {

// True when the folder is the root of the file system.
bool IsRootFolder(const QString& path);

// A path as the program keeps paths: absolute (a relative one taken from the
// current folder), cleaned, without a trailing "/" ("/" stays the root), every
// byte of the name kept.
QString AbsolutePath(const QString& path);

// Qt's file dialogs decode names as UTF-8, which turns bytes that are not
// UTF-8 into replacement marks for good. This finds the entry such a path
// meant: each part that does not exist as given is looked up among its
// folder's names decoded the same way, and a single match gives its bytes.
// Any other path comes back as it is.
QString PathFromQtDialog(const QString& path);

// The path with every link in it followed, as realpath(3) gives it; none when
// it cannot be resolved.
std::optional<QString> ResolvedPath(const QString& path);

}  // namespace platform
