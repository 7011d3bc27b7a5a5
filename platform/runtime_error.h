#pragma once

#include <QString>

#include <exception>

namespace platform {

// The file an error is about, as its description names it.
enum class ErrorFile {
    none,
    read,     // "DESCRIPTION (PATH): DETAIL"
    written,  // "DESCRIPTION: cannot write PATH: DETAIL"
};

// A run-time failure with the number and description the error report shows.
// Helpers and platform calls throw it; the front ends catch it (the window's
// error traps, the terminal's lines).
// One about a file keeps the file's path and the words after it apart, so that
// a front end can put them in its own words.
class RuntimeError : public std::exception {
public:
    RuntimeError(int number, QString description, int systemError = 0)
        : number_(number),
          systemError_(systemError),
          description_(std::move(description)),
          what_(description_.toUtf8()) {}

    // The error's standard description, the file, and what went wrong with it;
    // an empty detail is left out of the description with its ": ".
    static RuntimeError AboutFile(int number, ErrorFile file, const QString& path,
                                  const QString& detail, int systemError = 0);

    int number() const noexcept { return number_; }
    // The system's errno the failure came from; 0 when none is known.
    int systemError() const noexcept { return systemError_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

    ErrorFile file() const noexcept { return file_; }
    // Empty for an error about no file.
    const QString& path() const noexcept { return path_; }
    // What went wrong with the file, without its path; may be empty.
    const QString& detail() const noexcept { return detail_; }
    // The description without the file's path: the standard description and
    // the detail. An error about no file gives its whole description.
    QString reason() const;

private:
    int number_;
    int systemError_;
    QString description_;
    QByteArray what_;
    ErrorFile file_ = ErrorFile::none;
    QString path_;
    QString detail_;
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

// The number of a failure the system told by its errno: a file or folder
// missing on the way is the given number (path not found, or file not found
// where a file was named to be read), no permission or a read-only file system
// is permission denied, a full disk or quota is disk full, and anything else a
// path/file access error.
int ErrorNumberOfSystemError(int error, int missing = error_number::kPathNotFound);

// The failure may not come again when the same is done later with more room:
// memory, disk space or file descriptors ran short, or the disk failed to read
// or write.
bool IsShortLived(const RuntimeError& error);

}  // namespace platform
