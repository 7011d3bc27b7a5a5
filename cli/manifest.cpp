/*
 * Builds and checks the checksum manifests that sha256sum reads, and writes them through
 * platform::OutputFile. RefusalFor runs before a run starts. It checks that FILE's folder exists
 * and that FILE is missing or is already a manifest, then tries an OutputFile under the same
 * options and abandons it. A Manifest resolves its folder once; add hashes each finished TIFF and
 * stores its line under the path given; remove drops lines by that path; write emits the lines in
 * the order added, commits, then syncs new names. A RuntimeError thrown while writing is caught
 * and returned, never passed on.
 */
#include "cli/manifest.h"

#include "platform/file_descriptor.h"
#include "platform/file_name.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <QByteArrayList>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// The 32-byte SHA-256 as hexadecimal digits.
constexpr qsizetype kDigestHex = 64;
// Enough of a manifest to tell it from anything else: every whole line in it
// must be a manifest's.
constexpr qsizetype kHeadBytes = qsizetype{1} << 20;

// Lowercase only, as QByteArray::toHex writes; a digest in capitals makes the line no manifest
// line.
bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// An optional leading backslash, 64 hex digits, a space, then a space or the binary marker '*',
// then at least one name byte: 67 bytes at the least after the backslash.
bool IsManifestLine(QByteArrayView line) {
    if (line.startsWith('\\')) {
        line = line.sliced(1);
    }
    if (line.size() < kDigestHex + 3) {
        return false;
    }
    const QByteArrayView digest = line.first(kDigestHex);
    if (!std::all_of(digest.begin(), digest.end(), IsLowerHex)) {
        return false;
    }
    return line.at(kDigestHex) == ' ' &&
           (line.at(kDigestHex + 1) == ' ' || line.at(kDigestHex + 1) == '*');
}

// Whole lines only: a head cut in the middle of a line leaves that line out.
bool IsManifestHead(const QByteArray& head, bool whole) {
    qsizetype begin = 0;
    while (begin < head.size()) {
        const qsizetype end = head.indexOf('\n', begin);
        if (end < 0) {
            // A last piece with no newline is a whole line only when the head holds the whole
            // file; otherwise it may be cut and is left out.
            return !whole || IsManifestLine(QByteArrayView(head).sliced(begin));
        }
        if (!IsManifestLine(QByteArrayView(head).sliced(begin, end - begin))) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

platform::OutputKind ManifestKind() {
    // A head shorter than kHeadBytes is the whole file, so its last line is checked even without a
    // newline; a head of exactly 1 MiB may end mid-line.
    return {QStringLiteral("checksum manifest"), kHeadBytes,
            [](const QByteArray& head) { return IsManifestHead(head, head.size() < kHeadBytes); }};
}

platform::OutputFileOptions ManifestOptions() {
    platform::OutputFileOptions options;
    options.kind = ManifestKind();
    return options;
}

// realpath allocates its result with malloc, so it is released with free.
struct FreeWithMalloc {
    void operator()(char* path) const { std::free(path); }
};

// The path with its links resolved; the path as it is when that fails.
QByteArray Resolved(const QByteArray& path) {
    const std::unique_ptr<char, FreeWithMalloc> real(::realpath(path.constData(), nullptr));
    return real ? QByteArray(real.get()) : path;
}

QByteArray FolderOf(const QString& file) {
    const QByteArray path = platform::EncodeFileName(file);
    const qsizetype slash = path.lastIndexOf('/');
    // A slash at index 0, as in "/name", gives the root folder.
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QString ReasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QByteArray ManifestLine(const QByteArray& sha256, const QByteArray& name) {
    QByteArray escaped;
    escaped.reserve(name.size());
    bool any = false;
    for (const char c : name) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                any = true;
                break;
            case '\n':
                escaped += "\\n";
                any = true;
                break;
            case '\r':
                escaped += "\\r";
                any = true;
                break;
            default:
                escaped += c;
        }
    }
    // The leading backslash marks the name as escaped; e.g. name "a\nb" gives "\" + hex + "
    // a\\nb" + newline.
    return (any ? QByteArray("\\") : QByteArray()) + sha256.toHex() + "  " + escaped + '\n';
}

bool IsChecksumManifest(const QByteArray& contents) {
    return IsManifestHead(contents, true);
}

// Example: folder "/out/sub", file "/out/x/y.tif" split to ["", "out", "sub"] and ["", "out", "x",
// "y.tif"]; common is 2, so one ".." then "x", "y.tif" gives "../x/y.tif".
QByteArray RelativeName(const QByteArray& folder, const QByteArray& file) {
    const QList<QByteArray> from = folder.split('/');
    const QList<QByteArray> to = file.split('/');
    qsizetype common = 0;
    // The file's own name is never a folder in common.
    while (common < from.size() && common + 1 < to.size() && from.at(common) == to.at(common)) {
        ++common;
    }
    QByteArrayList parts;
    for (qsizetype i = common; i < from.size(); ++i) {
        // Empty pieces, from the leading slash or doubled slashes, add no "..".
        if (!from.at(i).isEmpty()) {
            parts.append("..");
        }
    }
    for (qsizetype i = common; i < to.size(); ++i) {
        if (!to.at(i).isEmpty()) {
            parts.append(to.at(i));
        }
    }
    return parts.join('/');
}

std::optional<QByteArray> Sha256OfFile(const QByteArray& path) {
    const platform::FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // 128 KiB read at a time; a read interrupted by a signal is retried, any other read error
    // returns none with errno left as read set it.
    std::array<char, std::size_t{1} << 17> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return hash.result();
        }
        hash.addData(QByteArrayView(buffer.data(), got));
    }
}

std::optional<QString> Manifest::RefusalFor(const QString& file) {
    const QByteArray path = platform::EncodeFileName(file);
    struct stat folderStatus {};
    if (::stat(FolderOf(file).constData(), &folderStatus) != 0) {
        return ReasonOf(errno);
    }
    if (!S_ISDIR(folderStatus.st_mode)) {
        return ReasonOf(ENOTDIR);
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO before the regular-file check refuses it.
    const platform::FileDescriptor fd(
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // A FILE not there yet is no refusal: write creates it.
        return errno == ENOENT ? std::nullopt : std::optional<QString>(ReasonOf(errno));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return ReasonOf(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return ReasonOf(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("it is not a regular file");
    }
    // Line by line, so that a large file that is no manifest is told at once.
    QByteArray pending;
    std::array<char, std::size_t{1} << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReasonOf(errno);
        }
        const bool atEnd = got == 0;
        pending.append(buffer.data(), got);
        // Not at the end, only bytes up to the last newline are checked and dropped; with no
        // newline yet, lastIndexOf gives -1, whole is 0 and the bytes wait for the next read.
        const qsizetype whole = atEnd ? pending.size() : pending.lastIndexOf('\n') + 1;
        if (!IsManifestHead(pending.first(whole), true)) {
            return QStringLiteral("it is not a checksum manifest; only a manifest is replaced");
        }
        pending.remove(0, whole);
        if (atEnd) {
            break;
        }
    }
    // The rules the manifest is written by at the end, asked now: a link of
    // another user, a file or folder this user may not write.
    try {
        // Opening an OutputFile with write's own options applies its checks now, before any
        // conversion; the probe is then abandoned.
        platform::OutputFile probe(file, ManifestOptions());
        probe.abandon();
    } catch (const platform::RuntimeError& error) {
        return error.reason();
    }
    return std::nullopt;
}

// The folder is resolved here and each added path in add, so RelativeName compares two resolved
// paths.
Manifest::Manifest(const QString& file) : file_(file), folder_(Resolved(FolderOf(file))) {}

bool Manifest::add(const QByteArray& path) {
    const std::optional<QByteArray> digest = Sha256OfFile(path);
    if (!digest) {
        // errno is left as Sha256OfFile set it, for the caller to report.
        return false;
    }
    entries_.push_back({path, ManifestLine(*digest, RelativeName(folder_, Resolved(path)))});
    return true;
}

void Manifest::remove(const QByteArray& path) {
    // Drops every entry with that path, so a path added twice is removed at once.
    std::erase_if(entries_, [&path](const Entry& entry) { return entry.path == path; });
}

std::optional<platform::RuntimeError> Manifest::write() const {
    try {
        platform::OutputFile output(file_, ManifestOptions());
        for (const Entry& entry : entries_) {
            const char* data = entry.line.constData();
            std::size_t left = static_cast<std::size_t>(entry.line.size());
            // A write may take only part of a line, so the loop continues from where it stopped.
            while (left > 0) {
                const ssize_t written = ::write(output.descriptor(), data, left);
                if (written < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    output.fail(errno);
                }
                data += written;
                left -= static_cast<std::size_t>(written);
            }
        }
        output.commit();
        // Synced after commit, so the name the manifest now has is on the disk too.
        platform::SyncNewNames();
    } catch (const platform::RuntimeError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace cli
