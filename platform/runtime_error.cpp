/*
 * Builds the texts of the program's numbered errors and sorts the system's errno values into those
 * numbers. AboutFile writes a description that names a file but keeps the path and the detail
 * apart, so reason() can rebuild the text without the path from the number's standard description.
 */
#include "platform/runtime_error.h"

#include <cerrno>

namespace platform {

// Example: 53, read, "/a.jpg", "truncated" gives "File not found (/a.jpg): truncated", and its
// reason() gives "File not found: truncated".
RuntimeError RuntimeError::AboutFile(int number, ErrorFile file, const QString& path,
                                     const QString& detail, int systemError) {
    const QString tail = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    QString description = DescriptionOf(number);
    switch (file) {
        case ErrorFile::none:
            description += tail;
            break;
        case ErrorFile::read:
            description += QStringLiteral(" (") + path + QLatin1Char(')') + tail;
            break;
        case ErrorFile::written:
            description += QStringLiteral(": cannot write ") + path + tail;
            break;
    }
    RuntimeError error(number, std::move(description), systemError);
    error.file_ = file;
    // A path passed with ErrorFile::none is dropped, so path() stays empty for every error about
    // no file.
    error.path_ = file == ErrorFile::none ? QString() : path;
    error.detail_ = detail;
    return error;
}

QString RuntimeError::reason() const {
    if (file_ == ErrorFile::none) {
        return description_;
    }
    // This is rebuilt from the number, so it matches the start of what AboutFile wrote, only
    // without the path.
    return DescriptionOf(number_) +
           (detail_.isEmpty() ? QString() : QStringLiteral(": ") + detail_);
}

QString DescriptionOf(int number) {
    using namespace error_number;
    switch (number) {
        case kInvalidArgument:
            return QStringLiteral("Invalid procedure call or argument");
        case kOverflow:
            return QStringLiteral("Overflow");
        case kOutOfMemory:
            return QStringLiteral("Out of memory");
        case kTypeMismatch:
            return QStringLiteral("Type mismatch");
        case kFileNotFound:
            return QStringLiteral("File not found");
        case kFileAlreadyExists:
            return QStringLiteral("File already exists");
        case kDiskFull:
            return QStringLiteral("Disk full");
        case kPermissionDenied:
            return QStringLiteral("Permission denied");
        case kPathFileAccess:
            return QStringLiteral("Path/File access error");
        case kPathNotFound:
            return QStringLiteral("Path not found");
        case kInvalidPicture:
            return QStringLiteral("Invalid picture");
        case kDialogBufferTooSmall:
            return QStringLiteral("Dialog buffer too small");
        case kIndexOutOfBounds:
            return QStringLiteral("Index out of bounds");
        // Any number not listed, 0 included, gets the general application error text.
        default:
            return QStringLiteral("Application-defined or object-defined error");
    }
}

int ErrorNumberOfSystemError(int error, int missing) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            // The caller picks which number a missing entry means: ENOENT with kFileNotFound gives
            // 53, and with the default it gives 76.
            return missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return error_number::kPermissionDenied;
        case ENOSPC:
        case EDQUOT:
            return error_number::kDiskFull;
        default:
            return error_number::kPathFileAccess;
    }
}

bool IsShortLived(const RuntimeError& error) {
    // The error's number is checked first, so a disk-full error counts even when no errno came
    // with it.
    if (error.number() == error_number::kOutOfMemory || error.number() == error_number::kDiskFull) {
        return true;
    }
    // A systemError of 0 matches no case and gives false.
    switch (error.systemError()) {
        case ENOMEM:
        case ENOSPC:
        case EDQUOT:
        case EMFILE:
        case ENFILE:
        case EIO:
            return true;
        default:
            return false;
    }
}

}  // namespace platform
