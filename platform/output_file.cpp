#include "platform/output_file.h"

#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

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

// A link is followed only when this user or root made it: a link that another
// user put in a folder both may write could otherwise send this user's output
// into a file only this user may write.
bool IsTrustedLink(const struct stat& link) {
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

struct ResolvedTarget {
    QByteArray path;           // the file a write lands in
    bool foreignLink = false;  // a link on the way belongs to another user
};

// The file a write to path lands in: symbolic links at the end of the path
// followed, also when the last one leads to no file yet.
ResolvedTarget FollowLinks(QByteArray path) {
    constexpr int kMostLinks = 40;  // the kernel's own limit
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return {path};
        }
        if (!IsTrustedLink(info)) {
            return {path, true};
        }
        std::array<char, 4096> buffer{};
        const ssize_t size = ::readlink(path.constData(), buffer.data(), buffer.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) {
            return {path};  // the write itself then meets and reports the broken link
        }
        const QByteArray destination(buffer.data(), size);
        path = destination.startsWith('/') ? destination : FolderOf(path) + '/' + destination;
    }
    return {path};
}

// The first bytes of an open file, as many as the kind's test needs or the file
// has; none when it cannot be read.
std::optional<QByteArray> HeadOf(int fd, const OutputKind& kind) {
    QByteArray head(kind.headBytes, '\0');
    const ssize_t got = ::pread(fd, head.data(), static_cast<std::size_t>(head.size()), 0);
    if (got < 0) {
        return std::nullopt;
    }
    head.truncate(got);
    return head;
}

bool BeginsLike(const OutputKind& kind, const QByteArray& head) {
    return kind.beginsLike && kind.beginsLike(head);
}

constexpr char kTemporaryPrefix[] = ".orvandel-";
constexpr char kTemporarySuffix[] = ".part";
constexpr int kTemporaryLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A name no other file has, short enough for any file system's name limit.
QByteArray HiddenTemporaryName(const QByteArray& folder) {
    QByteArray name = folder + '/' + kTemporaryPrefix;
    for (int i = 0; i < kTemporaryLetters; ++i) {
        name += kLetters[QRandomGenerator::global()->bounded(int{sizeof kLetters - 1})];
    }
    return name + kTemporarySuffix;
}

// Removes the leftover if it is one: ours by name and owner, not being written
// (every writer holds a lock on its file), empty or begun as the output's kind
// with the whole of the head that tells it.
void RemoveIfLeftover(int folder, const char* name, const OutputKind& kind) {
    const FileDescriptor file(
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    if (info.st_size > 0) {
        const std::optional<QByteArray> head = HeadOf(file.get(), kind);
        if (!head || head->size() < kind.headBytes || !BeginsLike(kind, *head)) {
            return;
        }
    }
    struct stat named {};
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityOf(named) == IdentityOf(info)) {
        ::unlinkat(folder, name, 0);
    }
}

// Once a folder in each process: a run killed while it wrote there under a
// hidden name left that file behind.
void RemoveLeftoversOnce(const QByteArray& folder, const OutputKind& kind) {
    struct stat info {};
    if (::stat(folder.constData(), &info) != 0) {
        return;
    }
    // Its name as well as its inode: a folder removed and made anew may get
    // the inode of the old one.
    static std::mutex mutex;
    static std::set<std::tuple<dev_t, ino_t, QByteArray>> swept;
    {
        const std::lock_guard lock(mutex);
        if (!swept.emplace(info.st_dev, info.st_ino, folder).second) {
            return;
        }
    }
    const FolderHandle listing(::opendir(folder.constData()));
    if (!listing) {
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        if (IsTemporaryName(QByteArray(entry->d_name))) {
            RemoveIfLeftover(::dirfd(listing.get()), entry->d_name, kind);
        }
    }
}

// What the folder's attributes keep in it: append-only lets names be added
// but never removed or replaced, immutable lets nothing change at all.
enum class FolderKeeps { nothing, everyName, everything };

FolderKeeps WhatFolderKeeps(const QByteArray& folder) {
    const FileDescriptor handle(
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int attributes = 0;
    if (!handle || ::ioctl(handle.get(), FS_IOC_GETFLAGS, &attributes) != 0) {
        return FolderKeeps::nothing;  // a file system without these attributes
    }
    if ((attributes & FS_IMMUTABLE_FL) != 0) {
        return FolderKeeps::everything;
    }
    return (attributes & FS_APPEND_FL) != 0 ? FolderKeeps::everyName : FolderKeeps::nothing;
}

std::mutex newNamesMutex;
std::set<QByteArray> foldersWithNewNames;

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
    const ResolvedTarget resolved = FollowLinks(EncodeFileName(target));
    path_ = resolved.path;
    folder_ = FolderOf(path_);
    if (resolved.foreignLink) {
        refuse(error_number::kPermissionDenied,
               QStringLiteral("it is a link of another user; it was left as it is"));
    }
    source_ = options.source;
    kind_ = options.kind;
    keepExisting_ = options.keepExisting;
    exists_ = checkTarget().has_value();
    if (keepExisting_ && exists_ && options.mayReplace) {
        // The identity before and after the look, so that it is of the file judged.
        struct stat before {};
        struct stat after {};
        if (::stat(path_.constData(), &before) == 0 && options.mayReplace(path_) &&
            ::stat(path_.constData(), &after) == 0 && IdentityOf(before) == IdentityOf(after)) {
            replaceable_ = IdentityOf(after);
        }
    }
    // A file that is kept needs no name of ours made for its replacement.
    refuseWhereNamesStay(exists_ && (!keepExisting_ || replaceable_));
    RemoveLeftoversOnce(folder_, kind_);
    createTemporary(options.unnamedTemporary);
}

bool OutputFile::leadsWhereItBegan() const {
    const ResolvedTarget now = FollowLinks(EncodeFileName(target_));
    struct stat folder {};
    struct stat written {};
    return !now.foreignLink && now.path == path_ &&
           ::stat(FolderOf(now.path).constData(), &folder) == 0 &&
           ::fstat(fd_.get(), &written) == 0 && folder.st_dev == written.st_dev;
}

std::optional<struct stat> OutputFile::checkTarget() const {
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
    if (source_ == IdentityOf(existing)) {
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
        const std::optional<QByteArray> head =
            current ? HeadOf(current.get(), kind_) : std::nullopt;
        if (!head) {
            fail(errno, QStringLiteral("it cannot be read to check that it is a %1 file; it was "
                                       "left as it is")
                            .arg(kind_.name));
        }
        if (!BeginsLike(kind_, *head)) {
            fail(0,
                 kind_.name.isEmpty()
                     ? QStringLiteral("it is not empty; it was left as it is")
                     : QStringLiteral("it is not a %1 file; it was left as it is").arg(kind_.name));
        }
    }
    return existing;
}

OutputFile::~OutputFile() {
    abandon();
}

void OutputFile::abandon() {
    if (!committed_) {
        discardTemporary();
    }
}

void OutputFile::discardTemporary() {
    fd_.reset();
    if (!temporaryName_.isEmpty()) {
        ::unlink(temporaryName_.constData());
        temporaryName_.clear();
    }
}

void OutputFile::createTemporary(bool unnamed) {
    if (unnamed) {
        // Nothing to clean up if the program is killed: the file has no name
        // until it is complete.
        fd_ = FileDescriptor(::open(folder_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_) {
            lockTemporary();  // no other run can see a file without a name
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fail(errno);
        }
    }
    if (WhatFolderKeeps(folder_) != FolderKeeps::nothing) {
        refuse(error_number::kPermissionDenied,
               QStringLiteral("its folder is append-only and its file system has no unnamed "
                              "files: the hidden name it would be written under could never be "
                              "removed"));
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = HiddenTemporaryName(folder_);
        fd_ = FileDescriptor(
            ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_) {
            if (errno != EEXIST) {
                fail(errno);
            }
            continue;
        }
        // Another run may have taken the file for a leftover in the moment
        // before it was locked: it holds the lock, or has removed the name.
        struct stat opened {};
        struct stat named {};
        if (lockTemporary() && ::fstat(fd_.get(), &opened) == 0 &&
            ::lstat(name.constData(), &named) == 0 && IdentityOf(opened) == IdentityOf(named)) {
            temporaryName_ = name;
            return;
        }
    }
    fail(EEXIST);
}

bool OutputFile::lockTemporary() {
    // Tells other runs that this file is being written, whatever its name.
    // Where the file system has no locks, their cleaning leaves it alone too.
    return ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

void OutputFile::commit() {
    // The target may have changed while the picture was made: where its links
    // lead and what is there now decide.
    if (!leadsWhereItBegan()) {
        fail(0,
             QStringLiteral("where it leads changed while it was written; it was left as it is"));
    }
    const std::optional<struct stat> replaced = checkTarget();
    exists_ = replaced.has_value();
    if (exists_ && keepExisting_ && !mayReplaceExisting()) {
        leaveExisting();
    }
    if (replaced) {
        takeOwnerAndPermissionsOf(*replaced);
    } else if (::fchmod(fd_.get(), NewFileMode()) != 0) {
        fail(errno);
    }
    // A power cut right after the name appears must not leave an empty file
    // under it, nor where the user's old one was.
    if (!dataSynced_) {
        syncData();
    }
    if (temporaryName_.isEmpty()) {
        if (exists_) {
            replaceExisting();
        } else if (!linkNew()) {
            tookNameMeanwhile();
        }
    } else if (exists_) {
        if (::rename(temporaryName_.constData(), path_.constData()) != 0) {
            fail(errno);
        }
    } else if (!renameNew()) {
        tookNameMeanwhile();
    }
    temporaryName_.clear();
    committed_ = true;
    NoteNewName(folder_);
    fd_.reset();
}

void OutputFile::takeOwnerAndPermissionsOf(const struct stat& replaced) {
    struct stat made {};
    if (::fstat(fd_.get(), &made) != 0) {
        fail(errno);
    }
    // Root may give the file to anyone; another user may give it only a group
    // they belong to, and otherwise it stays theirs.
    if ((made.st_uid != replaced.st_uid || made.st_gid != replaced.st_gid) &&
        ::fchown(fd_.get(), replaced.st_uid, replaced.st_gid) != 0) {
        if (errno != EPERM && errno != EINVAL) {
            fail(errno);
        }
        if (made.st_gid != replaced.st_gid &&
            ::fchown(fd_.get(), static_cast<uid_t>(-1), replaced.st_gid) != 0 && errno != EPERM &&
            errno != EINVAL) {
            fail(errno);
        }
    }
    // After the owner: a change of owner clears the set-user-ID and
    // set-group-ID bits.
    if (::fchmod(fd_.get(), replaced.st_mode & 07777) != 0) {
        fail(errno);
    }
}

void OutputFile::refuseWhereNamesStay(bool replacing) const {
    switch (WhatFolderKeeps(folder_)) {
        case FolderKeeps::everything:
            refuse(error_number::kPermissionDenied,
                   QStringLiteral("its folder is immutable: nothing in it can be made or "
                                  "replaced"));
        case FolderKeeps::everyName:
            if (replacing) {
                refuse(error_number::kPermissionDenied,
                       QStringLiteral("its folder is append-only: no file in it can be replaced, "
                                      "nor any name made for that removed; it was left as it is"));
            }
            return;
        case FolderKeeps::nothing:
            return;
    }
}

void OutputFile::syncData() {
    if (::fdatasync(fd_.get()) != 0) {
        fail(errno);
    }
    dataSynced_ = true;
}

void OutputFile::tookNameMeanwhile() {
    // Another run completed the same output first.
    if (keepExisting_) {
        leaveExisting();
    }
    const std::optional<struct stat> replaced = checkTarget();
    exists_ = replaced.has_value();
    if (replaced) {
        takeOwnerAndPermissionsOf(*replaced);
    }
    if (temporaryName_.isEmpty()) {
        replaceExisting();
    } else if (::rename(temporaryName_.constData(), path_.constData()) != 0) {
        fail(errno);
    }
}

bool OutputFile::mayReplaceExisting() const {
    struct stat now {};
    return replaceable_ && ::stat(path_.constData(), &now) == 0 && IdentityOf(now) == replaceable_;
}

void OutputFile::leaveExisting() const {
    refuse(error_number::kFileAlreadyExists,
           QStringLiteral("another file took its name meanwhile; it was left as it is"));
}

bool OutputFile::linkNew() {
    if (::linkat(fd_.get(), "", AT_FDCWD, path_.constData(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // Linking a descriptor by itself takes a capability; its /proc name does not.
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd_.get());
    if (::linkat(AT_FDCWD, procName, AT_FDCWD, path_.constData(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    fail(errno);
}

bool OutputFile::renameNew() {
    if (::renameat2(AT_FDCWD, temporaryName_.constData(), AT_FDCWD, path_.constData(),
                    RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    // File systems that cannot refuse to replace (some FUSE ones) take a
    // plain rename: the target was checked just before.
    if ((errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) &&
        ::rename(temporaryName_.constData(), path_.constData()) == 0) {
        return true;
    }
    fail(errno);
}

void OutputFile::replaceExisting() {
    // An existing name can only be replaced in one step by a rename, so the
    // finished file gets a short hidden name for that moment.
    refuseWhereNamesStay(true);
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
    const int number = ErrorNumberOfSystemError(error);
    QString reason = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : detail;
    // The system's words are left out where the description already says them.
    if (error != 0 && reason == DescriptionOf(number)) {
        reason = detail;
    } else if (error != 0 && !detail.isEmpty()) {
        reason += QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    refuse(number, reason, error);
}

void OutputFile::refuse(int number, const QString& reason, int systemError) const {
    throw RuntimeError::AboutFile(number, ErrorFile::written, target_, reason, systemError);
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

bool IsTemporaryName(const QByteArray& name) {
    const qsizetype prefix = sizeof kTemporaryPrefix - 1;
    if (name.size() != prefix + kTemporaryLetters + qsizetype{sizeof kTemporarySuffix - 1} ||
        !name.startsWith(kTemporaryPrefix) || !name.endsWith(kTemporarySuffix)) {
        return false;
    }
    const QByteArray letters = name.mid(prefix, kTemporaryLetters);
    return std::all_of(letters.begin(), letters.end(),
                       [](char letter) { return std::strchr(kLetters, letter) != nullptr; });
}

std::optional<QByteArray> OutputPathOf(const QString& target) {
    const ResolvedTarget resolved = FollowLinks(EncodeFileName(target));
    if (resolved.foreignLink) {
        return std::nullopt;
    }
    return resolved.path;
}

void NoteNewName(const QByteArray& folder) {
    const std::lock_guard lock(newNamesMutex);
    foldersWithNewNames.insert(folder);
}

std::vector<UnsyncedFolder> SyncNewNamesTellingEach() {
    std::set<QByteArray> folders;
    {
        const std::lock_guard lock(newNamesMutex);
        folders.swap(foldersWithNewNames);
    }
    std::vector<UnsyncedFolder> unsynced;
    for (const QByteArray& folder : folders) {
        const FileDescriptor handle(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A file system that cannot sync a folder keeps its names as it can.
        if (handle && (::fsync(handle.get()) == 0 || errno == EINVAL || errno == EOPNOTSUPP)) {
            continue;
        }
        const int error = errno;
        const int number = ErrorNumberOfSystemError(error);
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        const QString detail = reason == DescriptionOf(number) ? QString() : reason;
        unsynced.push_back({folder, number,
                            DescriptionOf(number) + QStringLiteral(": cannot sync the folder ") +
                                DecodeFileName(folder) +
                                (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail),
                            detail});
    }
    return unsynced;
}

void SyncNewNames() {
    const std::vector<UnsyncedFolder> unsynced = SyncNewNamesTellingEach();
    if (!unsynced.empty()) {
        throw RuntimeError(unsynced.front().number, unsynced.front().description);
    }
}

std::optional<OutputRoom> OutputRoomFor(const QString& target) {
    const QByteArray folder = FolderOf(FollowLinks(EncodeFileName(target)).path);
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
