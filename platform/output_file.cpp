#include "platform/output_file.h"

#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

int ErrorNumberFor(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return error_number::kPathNotFound;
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

// The permission bits a new file gets from this process's umask.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
            }
        }
        return static_cast<mode_t>(0644);
    }();
    return mode;
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return QByteArrayLiteral(".");
    }
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file a write to path lands in: symbolic links at the end of the path
// followed, also when the last one leads to no file yet.
QByteArray FollowLinks(QByteArray path) {
    constexpr int kMostLinks = 40;  // the kernel's own limit
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::array<char, 4096> buffer{};
        const ssize_t size = ::readlink(path.constData(), buffer.data(), buffer.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) {
            return path;  // the write itself then meets and reports the broken link
        }
        const QByteArray destination(buffer.data(), size);
        path = destination.startsWith('/') ? destination : FolderOf(path) + '/' + destination;
    }
    return path;
}

bool StartsLikeTiff(const std::array<char, 4>& head) {
    constexpr std::array<std::array<char, 4>, 4> kSignatures = {{
        {'I', 'I', 42, 0},  // little-endian TIFF
        {'M', 'M', 0, 42},  // big-endian TIFF
        {'I', 'I', 43, 0},  // BigTIFF
        {'M', 'M', 0, 43},
    }};
    for (const auto& signature : kSignatures) {
        if (head == signature) {
            return true;
        }
    }
    return false;
}

// A name no other file has, short enough for any file system's name limit.
QByteArray HiddenTemporaryName(const QByteArray& folder) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = folder + "/.~";
    for (int i = 0; i < 6; ++i) {
        name += kLetters[QRandomGenerator::global()->bounded(int{sizeof kLetters - 1})];
    }
    return name;
}

}  // namespace

OutputFile::OutputFile(const QString& target, const OutputFileOptions& options) : target_(target) {
    if (target.isEmpty()) {
        throw RuntimeError(error_number::kPathNotFound,
                           DescriptionOf(error_number::kPathNotFound) +
                               QStringLiteral(": there is no output path to write to"));
    }
    if (target.contains(QChar(0))) {
        // The system would stop at the NUL and write to a shorter path.
        throw RuntimeError(error_number::kPathNotFound,
                           DescriptionOf(error_number::kPathNotFound) + QStringLiteral(": ") +
                               target + QStringLiteral(": a path cannot hold a NUL character"));
    }
    path_ = FollowLinks(EncodeFileName(target));
    folder_ = FolderOf(path_);

    source_ = options.source;
    const std::optional<mode_t> mode = checkTarget();
    exists_ = mode.has_value();
    createTemporary(options.unnamedTemporary);
    // A replaced file keeps its permissions; a new one gets the usual ones.
    if (::fchmod(fd_.get(), mode.value_or(NewFileMode())) != 0) {
        fail(errno);
    }
}

std::optional<mode_t> OutputFile::checkTarget() const {
    struct stat existing {};
    if (::stat(path_.constData(), &existing) != 0) {
        if (errno != ENOENT) {
            fail(errno);
        }
        return std::nullopt;
    }
    if (S_ISDIR(existing.st_mode)) {
        fail(0, QStringLiteral("it is a folder"));
    }
    if (!S_ISREG(existing.st_mode)) {
        fail(0, QStringLiteral("it is not a regular file; it was left as it is"));
    }
    if (source_ == FileIdentity{existing.st_dev, existing.st_ino}) {
        fail(0, QStringLiteral("it is the file being converted; it was left as it is"));
    }
    // The check the file system makes for this user, so a file they made
    // read-only stays so even where the folder would let it be renamed over.
    if (::faccessat(AT_FDCWD, path_.constData(), W_OK, AT_EACCESS) != 0) {
        fail(errno, QStringLiteral("it was left as it is"));
    }
    if (existing.st_size > 0) {
        const FileDescriptor current(
            ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        std::array<char, 4> head{};
        if (!current || ::pread(current.get(), head.data(), head.size(), 0) < 0) {
            fail(errno, QStringLiteral("it cannot be read to check that it is a TIFF file; it was "
                                       "left as it is"));
        }
        if (!StartsLikeTiff(head)) {
            fail(0, QStringLiteral("it is not a TIFF file; it was left as it is"));
        }
    }
    return existing.st_mode & 07777;
}

OutputFile::~OutputFile() {
    fd_.reset();
    if (!committed_ && !temporaryName_.isEmpty()) {
        ::unlink(temporaryName_.constData());
    }
}

void OutputFile::createTemporary(bool unnamed) {
    if (unnamed) {
        // Nothing to clean up if the program is killed: the file has no name
        // until it is complete.
        fd_ = FileDescriptor(::open(folder_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_) {
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fail(errno);
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = HiddenTemporaryName(folder_);
        fd_ = FileDescriptor(
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd_) {
            temporaryName_ = name;
            return;
        }
        if (errno != EEXIST) {
            fail(errno);
        }
    }
    fail(EEXIST);
}

void OutputFile::commit() {
    // The target may have changed while the picture was made: what is there
    // now is checked again.
    exists_ = checkTarget().has_value();
    // A power cut right after the replacement must not leave an empty file
    // where the user's old one was.
    if (exists_ && ::fdatasync(fd_.get()) != 0) {
        fail(errno);
    }
    if (temporaryName_.isEmpty()) {
        exists_ ? replaceExisting() : linkNew();
    } else {
        if (::close(fd_.release()) != 0) {
            fail(errno);
        }
        if (::rename(temporaryName_.constData(), path_.constData()) != 0) {
            fail(errno);
        }
    }
    committed_ = true;
    fd_.reset();
}

void OutputFile::linkNew() {
    if (::linkat(fd_.get(), "", AT_FDCWD, path_.constData(), AT_EMPTY_PATH) == 0) {
        return;
    }
    // Linking a descriptor by itself takes a capability; its /proc name does not.
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd_.get());
    if (::linkat(AT_FDCWD, procName, AT_FDCWD, path_.constData(), AT_SYMLINK_FOLLOW) != 0) {
        fail(errno);
    }
}

void OutputFile::replaceExisting() {
    // An existing name can only be replaced in one step by a rename, so the
    // finished file gets a short hidden name for that moment.
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = HiddenTemporaryName(folder_);
        if (::linkat(fd_.get(), "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, procName, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            temporaryName_ = name;
            break;
        }
        if (errno != EEXIST) {
            fail(errno);
        }
    }
    if (temporaryName_.isEmpty()) {
        fail(EEXIST);
    }
    if (::rename(temporaryName_.constData(), path_.constData()) != 0) {
        fail(errno);
    }
}

void OutputFile::fail(int error, const QString& detail) const {
    const int number = ErrorNumberFor(error);
    QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : detail;
    if (error != 0 && !detail.isEmpty()) {
        reason += QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    throw RuntimeError(number, DescriptionOf(number) + QStringLiteral(": cannot write ") + target_ +
                                   QStringLiteral(": ") + reason);
}

namespace {

// Asked once a file system: making an unnamed file costs a journal entry on
// some of them. A refusal for another reason than lack of support (a full
// disk, permissions) is not kept.
bool TakesUnnamedFiles(const QByteArray& folder) {
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0) {
        return false;
    }
    static std::mutex mutex;
    static std::map<dev_t, bool> known;
    {
        const std::lock_guard lock(mutex);
        const auto found = known.find(info.st_dev);
        if (found != known.end()) {
            return found->second;
        }
    }
    const FileDescriptor probe(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool takes = static_cast<bool>(probe);
    if (takes || errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        const std::lock_guard lock(mutex);
        known[info.st_dev] = takes;
    }
    return takes;
}

}  // namespace

std::optional<OutputRoom> OutputRoomFor(const QString& target) {
    const QByteArray folder = FolderOf(FollowLinks(EncodeFileName(target)));
    struct statvfs system {};
    if (folder.contains('\0') || ::statvfs(folder.constData(), &system) != 0) {
        return std::nullopt;
    }
    OutputRoom room;
    room.freeBytes = std::uint64_t{system.f_bavail} * system.f_frsize;
    room.unnamedFiles = TakesUnnamedFiles(folder);
    return room;
}

}  // namespace platform
