#include "platform/file_system.h"

#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// No file's path holds a NUL: the system would stop reading at it and answer
// for another path. Such a path goes down as the empty path, which names
// nothing, so every call on it fails as for a missing file.
QByteArray Native(const QString& path) {
    QByteArray bytes = EncodeFileName(path);
    return bytes.contains('\0') ? QByteArray() : bytes;
}

bool IsHiddenName(QStringView name) {
    return name.startsWith(QLatin1Char('.'));
}

QStringView NameOf(QStringView path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

int ListingErrorOf(int error) {
    return (error == EACCES || error == EPERM)     ? error_number::kPermissionDenied
           : (error == ENOENT || error == ENOTDIR) ? error_number::kPathNotFound
                                                   : error_number::kPathFileAccess;
}

bool IsHiddenName(const char* name) {
    return name[0] == '.';
}

// The attribute number of what a status call found, links followed.
int AttributesFrom(const struct stat& info, bool link, bool hidden) {
    int attributes = link ? attribute::kAlias : 0;
    if (S_ISDIR(info.st_mode)) {
        attributes |=
            attribute::kDirectory | (hidden ? attribute::kHidden | attribute::kSystem : 0);
    } else {
        attributes |=
            (S_ISREG(info.st_mode) ? attribute::kArchive : 0) | (hidden ? attribute::kHidden : 0);
    }
    if ((info.st_mode & S_IWUSR) == 0) {
        attributes |= attribute::kReadOnly;
    }
    return attributes;
}

FolderId IdFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The status of an entry through its open folder, for the listing's type of
// the entry (DT_UNKNOWN where the file system gives none): one call, two only
// for a link that the listing could not show as one. None for an entry that
// is gone, and for a link that leads nowhere.
std::optional<EntryStatus> StatusAt(int dirFd, const char* name, unsigned char type) {
    struct stat info {};
    bool link = type == DT_LNK;
    if (type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        link = S_ISLNK(info.st_mode);
    }
    if ((type != DT_UNKNOWN || link) && ::fstatat(dirFd, name, &info, 0) != 0) {
        return std::nullopt;
    }
    return EntryStatus{AttributesFrom(info, link, IsHiddenName(name)), IdFrom(info)};
}

bool IsFolderStatus(const EntryStatus& status) {
    return (status.attributes & attribute::kDirectory) != 0;
}

bool IsFileStatus(const EntryStatus& status) {
    return (status.attributes & attribute::kArchive) != 0;
}

// Entry types the listing gives that are neither a file nor a folder, nor
// may lead to one: pipes, sockets and devices.
bool IsOtherType(unsigned char type) {
    return type != DT_REG && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN;
}

// How a reading of a folder ended: the system's error number, 0 when it read
// to the end, and whether the pace ended it.
struct ReadEnd {
    int systemError = 0;
    bool stopped = false;
};

// Names between two questions to the pace: little time on any machine.
constexpr int kNamesPerPace = 256;

// Hands take every entry of the folder but "." and "..", with the open
// folder's descriptor.
template <typename Take>
ReadEnd ReadEntries(const QString& folder, const ListingPace& pace, Take take) {
    QByteArray native = Native(folder);
    while (native.size() > 1 && native.endsWith('/')) {
        native.chop(1);
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(native.constData()));
    if (!dir) {
        return {errno, false};
    }
    const int dirFd = ::dirfd(dir.get());
    // A folder that may be read but not searched names entries none of which
    // can be opened, or even found to exist: it counts as one that cannot be read.
    struct stat searched {};
    if (::fstatat(dirFd, ".", &searched, 0) != 0) {
        return {errno, false};
    }
    int sincePace = 0;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            take(dirFd, *entry);
        }
        if (pace && ++sincePace == kNamesPerPace) {
            sincePace = 0;
            if (!pace()) {
                return {0, true};
            }
        }
        errno = 0;
    }
    // A listing that breaks off still tells what it read up to there.
    return {errno, false};
}

struct ListedEntry {
    QString name;
    std::optional<EntryStatus> status;
};

bool NameLess(const ListedEntry& a, const ListedEntry& b) {
    return NaturalLess(a.name, b.name);
}

// Puts the entries in the desktop's order in runs of a few hundred, then
// merges the runs pairwise, asking the pace between runs and every few
// hundred entries merged. False when the pace ended it.
bool SortPaced(std::vector<ListedEntry>& entries, const ListingPace& pace) {
    if (!pace) {
        std::sort(entries.begin(), entries.end(), NameLess);
        return true;
    }
    const std::size_t size = entries.size();
    const std::size_t run = kNamesPerPace;
    for (std::size_t first = 0; first < size; first += run) {
        const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, begin + static_cast<std::ptrdiff_t>(std::min(run, size - first)),
                  NameLess);
        if (!pace()) {
            return false;
        }
    }
    std::vector<ListedEntry> merged(size);
    for (std::size_t width = run; width < size; width *= 2) {
        std::size_t out = 0;
        for (std::size_t left = 0; left < size; left += 2 * width) {
            const std::size_t middle = std::min(left + width, size);
            const std::size_t end = std::min(left + 2 * width, size);
            std::size_t i = left;
            std::size_t j = middle;
            while (i < middle || j < end) {
                const bool right = j < end && (i == middle || NameLess(entries[j], entries[i]));
                merged[out++] = std::move(entries[right ? j++ : i++]);
                if (out % run == 0 && !pace()) {
                    return false;
                }
            }
        }
        entries.swap(merged);
    }
    return true;
}

FolderListing SortedListing(std::vector<ListedEntry> entries, const ReadEnd& read,
                            const ListingPace& pace) {
    FolderListing listing;
    if (read.stopped || !SortPaced(entries, pace)) {
        listing.stopped = true;
        return listing;
    }
    listing.systemError = read.systemError;
    listing.error = read.systemError != 0 ? ListingErrorOf(read.systemError) : 0;
    listing.names.reserve(static_cast<qsizetype>(entries.size()));
    listing.statuses.reserve(static_cast<qsizetype>(entries.size()));
    for (ListedEntry& entry : entries) {
        listing.names.append(std::move(entry.name));
        listing.statuses.append(entry.status);
    }
    return listing;
}

// Most names are ASCII: fold those without the Unicode tables.
QChar Folded(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128) {
        return QChar(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
    }
    return c.toCaseFolded();
}

}  // namespace

namespace {

std::optional<int> AttributesAt(int dirFd, const QByteArray& native, QStringView name) {
    struct stat info {};
    if (native.isEmpty() || ::fstatat(dirFd, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    const bool link = S_ISLNK(info.st_mode);
    if (link && ::fstatat(dirFd, native.constData(), &info, 0) != 0) {
        return attribute::kAlias;  // a dangling link is only a link
    }
    return AttributesFrom(info, link, IsHiddenName(name));
}

bool IsExistingFileAt(int dirFd, const QByteArray& native) {
    struct stat info {};
    return !native.isEmpty() && ::fstatat(dirFd, native.constData(), &info, 0) == 0 &&
           S_ISREG(info.st_mode);
}

}  // namespace

std::optional<int> AttributesOf(const QString& path) {
    return AttributesAt(AT_FDCWD, Native(path), NameOf(path));
}

bool IsExistingFile(const QString& path) {
    return IsExistingFileAt(AT_FDCWD, Native(path));
}

int FolderProbe::descriptor() const {
    if (!fd_) {
        fd_.emplace(::open(Native(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return fd_->get();
}

bool FolderProbe::isExistingFile(const QString& name) const {
    const int fd = descriptor();
    return fd >= 0 && IsExistingFileAt(fd, Native(name));
}

std::optional<int> FolderProbe::attributesOf(const QString& name) const {
    const int fd = descriptor();
    if (fd < 0) {
        return std::nullopt;
    }
    return AttributesAt(fd, Native(name), name);
}

bool IsRootFolder(const QString& path) {
    return !path.isEmpty() &&
           std::all_of(path.begin(), path.end(), [](QChar c) { return c == QLatin1Char('/'); });
}

FolderListing ListMatchingFiles(const QString& folder, const QString& pattern,
                                const ListingPace& pace) {
    const bool everything = pattern == QStringLiteral("*.*") || pattern == QStringLiteral("*");
    std::vector<ListedEntry> files;
    const ReadEnd read = ReadEntries(folder, pace, [&](int dirFd, const dirent& entry) {
        if (entry.d_type == DT_DIR || IsOtherType(entry.d_type)) {
            return;
        }
        ListedEntry file{DecodeFileName(entry.d_name), std::nullopt};
        if (!everything && !MatchesWildcard(file.name, pattern)) {
            return;
        }
        // The name is asked about only once it matches: most of a folder
        // does not, where the file system gives no types.
        if (entry.d_type != DT_REG) {
            file.status = StatusAt(dirFd, entry.d_name, entry.d_type);
            if (!file.status || !IsFileStatus(*file.status)) {
                return;
            }
        }
        files.push_back(std::move(file));
    });
    return SortedListing(std::move(files), read, pace);
}

FolderListing ListSubFolders(const QString& folder, const ListingPace& pace) {
    std::vector<ListedEntry> folders;
    QList<std::pair<QString, int>> unsearchable;
    const ReadEnd read = ReadEntries(folder, pace, [&](int dirFd, const dirent& entry) {
        if (entry.d_type == DT_REG || IsOtherType(entry.d_type)) {
            return;
        }
        std::optional<EntryStatus> status = StatusAt(dirFd, entry.d_name, entry.d_type);
        if (status && IsFolderStatus(*status)) {
            folders.push_back({DecodeFileName(entry.d_name), status});
        } else if (!status && entry.d_type == DT_DIR && errno != ENOENT) {
            const int error = errno;
            unsearchable.append({DecodeFileName(entry.d_name), error});
        }
    });
    FolderListing listing = SortedListing(std::move(folders), read, pace);
    listing.unsearchable = std::move(unsearchable);
    return listing;
}

bool MatchesWildcard(QStringView name, QStringView pattern) {
    // Greedy matching with one backtrack point, as shells do for "*".
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || Folded(pattern[p]) == Folded(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

namespace {

// One piece of a name in the desktop's order: a run of the digits 0 to 9 (a
// number), or any other single character.
struct NamePiece {
    QStringView digits;  // without leading zeros, at least one digit; empty for a character
    QChar folded;
};

bool IsAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

NamePiece NextPiece(QStringView name, qsizetype& at) {
    if (!IsAsciiDigit(name[at])) {
        return {{}, Folded(name[at++])};
    }
    qsizetype start = at;
    while (at < name.size() && IsAsciiDigit(name[at])) {
        ++at;
    }
    while (start + 1 < at && name[start] == QLatin1Char('0')) {
        ++start;
    }
    return {name.mid(start, at - start), {}};
}

// Below, equal or above: numbers by value, characters by folded code, and a
// number against a character as the digits stand against it.
int Compare(const NamePiece& x, const NamePiece& y) {
    const bool xNumber = !x.digits.isEmpty();
    const bool yNumber = !y.digits.isEmpty();
    if (xNumber && yNumber) {
        if (x.digits.size() != y.digits.size()) {
            return x.digits.size() < y.digits.size() ? -1 : 1;
        }
        return x.digits.compare(y.digits);
    }
    if (xNumber) {
        return y.folded.unicode() < u'0' ? 1 : -1;
    }
    if (yNumber) {
        return x.folded.unicode() < u'0' ? -1 : 1;
    }
    return x.folded == y.folded ? 0 : (x.folded < y.folded ? -1 : 1);
}

}  // namespace

bool NaturalLess(const QString& a, const QString& b) {
    // Names of one folder tend to share a long start ("IMG_20190"), whose
    // pieces are alike: the comparison begins with the piece in which the
    // texts first differ, at the start of the digit run that difference
    // may fall in.
    const qsizetype shared =
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    qsizetype i = shared;
    while (i > 0 && IsAsciiDigit(a[i - 1])) {
        --i;
    }
    qsizetype j = i;
    while (i < a.size() && j < b.size()) {
        const int order = Compare(NextPiece(a, i), NextPiece(b, j));
        if (order != 0) {
            return order < 0;
        }
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();  // the name that ends first comes first
    }
    return a < b;  // alike but for case or leading zeros: the exact text decides
}

namespace {

// The entries of the folder whose names Qt shows as the given text.
QStringList EntriesShownAs(const QString& folder, const QString& shown) {
    QStringList matches;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(Native(folder).constData()));
    while (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr) {
        if (QFile::decodeName(entry->d_name) == shown) {
            matches.append(DecodeFileName(entry->d_name));
        }
    }
    return matches;
}

}  // namespace

QString PathFromQtDialog(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')) || !path.contains(QChar::ReplacementCharacter)) {
        return path;
    }
    QString found;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString folder = found.isEmpty() ? QStringLiteral("/") : found;
        struct stat info {};
        if (!part.contains(QChar::ReplacementCharacter) ||
            ::lstat(Native(found + QLatin1Char('/') + part).constData(), &info) == 0) {
            found += QLatin1Char('/') + part;
            continue;
        }
        const QStringList matches = EntriesShownAs(folder, part);
        if (matches.size() != 1) {
            return path;  // gone, or more than one name looks the same
        }
        found += QLatin1Char('/') + matches.first();
    }
    return found.isEmpty() ? path : found;
}

std::optional<FolderId> FolderIdOf(const QString& folder) {
    struct stat info {};
    if (folder.isEmpty() || ::stat(Native(folder).constData(), &info) != 0) {
        return std::nullopt;
    }
    return IdFrom(info);
}

std::optional<QString> ResolvedPath(const QString& path) {
    const QByteArray native = Native(path);
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        native.isEmpty() ? nullptr : ::realpath(native.constData(), nullptr), &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return DecodeFileName(resolved.get());
}

namespace {

bool IsPseudoType(const std::string& type) {
    static const std::set<std::string> kTypes = {
        "proc",       "sysfs",   "devtmpfs",    "cgroup",   "cgroup2", "debugfs",   "tracefs",
        "securityfs", "pstore",  "bpf",         "configfs", "devpts",  "mqueue",    "hugetlbfs",
        "autofs",     "fusectl", "binfmt_misc", "efivarfs", "nsfs",    "selinuxfs", "smackfs",
        "rpc_pipefs", "resctrl", "binder",      "nfsd",     "usbfs"};
    return kTypes.count(type) != 0;
}

// The file system type of each mounted device, from the kernel's mount table.
std::map<dev_t, std::string> MountedTypes() {
    std::map<dev_t, std::string> types;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id;
        std::string parent;
        std::string device;
        fields >> id >> parent >> device;
        const std::size_t separator = line.find(" - ");
        const std::size_t colon = device.find(':');
        if (separator == std::string::npos || colon == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        types[makedev(std::stoul(device.substr(0, colon)), std::stoul(device.substr(colon + 1)))] =
            type;
    }
    return types;
}

// The mount table's type name of a device; empty when the table does not
// list it. The table is read once and again only for a device it did not list
// then (mounted since, or not listed at all): a walk over "/" reads it about
// once, however many folders it meets.
std::string MountedTypeOf(dev_t device) {
    thread_local std::map<dev_t, std::string> table;
    auto found = table.find(device);
    if (found == table.end()) {
        table = MountedTypes();
        found = table.find(device);
    }
    return found == table.end() ? std::string() : found->second;
}

bool IsPlainlyRealType(unsigned long type) {
    static const std::set<unsigned long> kNumbers = {
        EXT4_SUPER_MAGIC,         BTRFS_SUPER_MAGIC,
        XFS_SUPER_MAGIC,          MSDOS_SUPER_MAGIC,
        0x2011BAB0UL /* exfat */, 0x5346544EUL /* ntfs */,
        F2FS_SUPER_MAGIC,         0x2FC12FC1UL /* zfs */,
        OVERLAYFS_SUPER_MAGIC,    NFS_SUPER_MAGIC,
        0xFE534D42UL /* smb2 */,  ISOFS_SUPER_MAGIC,
        0x15013346UL /* udf */,   SQUASHFS_MAGIC};
    return kNumbers.count(type) != 0;
}

bool IsPseudoTypeNumber(unsigned long type) {
    static const std::set<unsigned long> kNumbers = {PROC_SUPER_MAGIC,
                                                     SYSFS_MAGIC,
                                                     CGROUP_SUPER_MAGIC,
                                                     CGROUP2_SUPER_MAGIC,
                                                     DEBUGFS_MAGIC,
                                                     TRACEFS_MAGIC,
                                                     SECURITYFS_MAGIC,
                                                     PSTOREFS_MAGIC,
                                                     BPF_FS_MAGIC,
                                                     DEVPTS_SUPER_MAGIC,
                                                     0x19800202UL /* mqueue */,
                                                     HUGETLBFS_MAGIC,
                                                     AUTOFS_SUPER_MAGIC,
                                                     EFIVARFS_MAGIC,
                                                     NSFS_MAGIC,
                                                     SELINUX_MAGIC,
                                                     SMACK_MAGIC,
                                                     BINFMTFS_MAGIC,
                                                     0x62656570UL /* configfs */,
                                                     0x65735543UL /* fusectl */,
                                                     USBDEVICE_SUPER_MAGIC,
                                                     0x67596969UL /* rpc_pipefs */,
                                                     0x6E667364UL /* nfsd */,
                                                     0x6C6F6F70UL /* binder */,
                                                     0x07655821UL /* resctrl */};
    return kNumbers.count(type) != 0;
}

}  // namespace

bool IsPseudoFileSystem(const QString& folder) {
    const std::optional<FolderId> id = FolderIdOf(folder);
    return id && IsPseudoFileSystem(folder, *id);
}

bool IsPseudoFileSystem(const QString& folder, const FolderId& id) {
    // A mounted device keeps its file system: one answer a device, so a walk
    // asks the system about each file system once.
    const auto device = static_cast<dev_t>(id.device);
    thread_local std::map<dev_t, bool> answers;
    if (const auto known = answers.find(device); known != answers.end()) {
        return known->second;
    }
    struct statfs system {};
    if (::statfs(Native(folder).constData(), &system) != 0) {
        return false;
    }
    // Many file systems of the kernel's own share a type number with real ones
    // (devtmpfs is a tmpfs) or have none the headers name, so any device that
    // is not of a plainly real type is judged by its name in the mount table.
    const auto type = static_cast<unsigned long>(system.f_type);
    return answers[device] = IsPseudoTypeNumber(type) ||
                             (!IsPlainlyRealType(type) && IsPseudoType(MountedTypeOf(device)));
}

namespace {

std::int64_t NanosecondsOf(const timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

bool LeadsThroughOtherSpelling(const QString& path) {
    const QByteArray native = EncodeFileName(path);
    struct stat info {};
    if (native.isEmpty() || native.contains('\0') || ::lstat(native.constData(), &info) != 0) {
        return false;
    }
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : native.left(slash);
    const QByteArray name = native.mid(slash + 1);
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (name == entry->d_name) {
            return false;
        }
    }
    return true;
}

std::optional<FileVersion> FileVersionOf(const QString& path) {
    const QByteArray native = EncodeFileName(path);
    struct stat info {};
    if (native.isEmpty() || native.contains('\0') || ::stat(native.constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileVersion{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino), info.st_size,
                       NanosecondsOf(info.st_mtim), NanosecondsOf(info.st_ctim)};
}

}  // namespace platform
