#pragma once

#include <QString>

#include <exception>

namespace platform {

// A run-time failure with the number and description the error report shows.
// Helpers and platform calls throw it; the error traps of the window catch it.
class RuntimeError : public std::exception {
public:
    RuntimeError(int number, QString description, int systemError = 0)
        : number_(number),
          systemError_(systemError),
          description_(std::move(description)),
          what_(description_.toUtf8()) {}

    int number() const noexcept { return number_; }
    // The system's errno the failure came from; 0 when none is known.
    int systemError() const noexcept { return systemError_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    int number_;
    int systemError_;
    QString description_;
    QByteArray what_;
};

// The numbers the program relies on.
namespace error_number {
inline constexpr int kInvalidArgument = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kInvalidPicture = 481;
inline constexpr int kDialogBufferTooSmall = 20476;
inline constexpr int kIndexOutOfBounds = 35600;
}  // namespace error_number

// The standard description of a numbered error, as the report shows it.
QString DescriptionOf(int number);

// The failure may not come again when the same is done later with more room:
// memory, disk space or file descriptors ran short, or the disk failed to read
// or write.
bool IsShortLived(const RuntimeError& error);

}  // namespace platform
