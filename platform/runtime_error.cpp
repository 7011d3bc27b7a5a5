#include "platform/runtime_error.h"

#include <cerrno>

namespace platform {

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
        default:
            return QStringLiteral("Application-defined or object-defined error");
    }
}

bool IsShortLived(const RuntimeError& error) {
    if (error.number() == error_number::kOutOfMemory || error.number() == error_number::kDiskFull) {
        return true;
    }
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
