/*
 * Gives libtiff client I/O for an in-memory file and for a new file written through a descriptor,
 * and checks that a finished TIFF on disk is whole. Each open uses its own options, whose handlers
 * keep libtiff's last error in a TiffMessages; ThrowTiffFailure adds that message to its reason.
 * BufferedTiffFile holds writes that follow one another in one run of up to 256 KiB and sends it
 * with pwrite when a read, a write elsewhere or flush() needs it. IsCompleteTiffFile first walks
 * the file's header and directories byte by byte with ReadTiffHeader, ReadTiffDirectory and
 * EveryValueInside, and only then lets libtiff open it to check each page's strips.
 */
#include "engine/tiff_io.h"

#include "platform/file_descriptor.h"
#include "platform/runtime_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// Formats the message into a fixed 512-byte buffer, which vsnprintf cuts short if the message is
// longer. Only the latest message is kept, so ThrowTiffFailure reports the error libtiff raised
// last before the failing call. The module name is put in front when there is one. Returning 1
// tells libtiff the message was handled, so no global handler also gets it.
int CollectError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* messages = static_cast<TiffMessages*>(userData);
    messages->lastError =
        module != nullptr && *module != '\0'
            ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module), QString::fromUtf8(text))
            : QString::fromUtf8(text);
    return 1;
}

// Warnings are dropped; only errors reach TiffMessages.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

MemoryFile& FileOf(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

// Reading at or past the end gives 0, which is end of file, not a failure. Otherwise it copies
// what is asked or what is left, whichever is less: with 100 bytes left, a read of 4096 gives 100.
tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (file.position >= file.bytes.size() || size <= 0) {
        return 0;
    }
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                               file.bytes.size() - file.position);
    std::memcpy(buffer, file.bytes.data() + file.position, count);
    file.position += count;
    return static_cast<tmsize_t>(count);
}

// A write past the end grows the vector first, and resize fills any gap left by an earlier seek
// past the end with zeros. For example, 4 bytes written at position 10 of an 8-byte file make it
// 14 bytes, with bytes 8 and 9 zero.
tmsize_t MemoryWrite(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile& file = FileOf(handle);
    if (size <= 0) {
        return 0;
    }
    const std::uint64_t end = file.position + static_cast<std::uint64_t>(size);
    if (end > file.bytes.size()) {
        file.bytes.resize(end);
    }
    std::memcpy(file.bytes.data() + file.position, buffer, static_cast<std::size_t>(size));
    file.position = end;
    return size;
}

// A seek never resizes the vector; a position past the end is allowed, and only a later write
// grows the file there.
toff_t MemorySeek(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = FileOf(handle);
    return SeekTo(file.position, file.bytes.size(), offset, whence);
}

// The MemoryFile stays the caller's, so closing frees nothing.
int MemoryClose(thandle_t) {
    return 0;
}
toff_t MemorySize(thandle_t handle) {
    return FileOf(handle).bytes.size();
}
// Returning 0 refuses mapping, so libtiff goes through MemoryRead for every read.
int MemoryMap(thandle_t, void**, toff_t*) {
    return 0;
}
void MemoryUnmap(thandle_t, void*, toff_t) {}

}  // namespace

// Nothing here checks bounds, so a position past size is kept as it is. An unknown whence returns
// -1 and leaves position as it was.
toff_t SeekTo(std::uint64_t& position, std::uint64_t size, toff_t offset, int whence) {
    switch (whence) {
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position += offset;
            break;
        case SEEK_END:
            position = size + offset;
            break;
        default:
            return static_cast<toff_t>(-1);
    }
    return position;
}

// The handler keeps the address of messages, so messages must outlive every TIFF opened with these
// options.
std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> CollectingOptions(TiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CollectError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
    return options;
}

// The MemoryFile is libtiff's client handle, so it must outlive the returned TiffHandle. If the
// open fails, the failure is thrown with the last message collected.
TiffHandle OpenMemoryTiff(MemoryFile& file, const char* mode, TiffMessages& messages) {
    const auto options = CollectingOptions(messages);
    TiffHandle tif(TIFFClientOpenExt("memory", mode, &file, MemoryRead, MemoryWrite, MemorySeek,
                                     MemoryClose, MemorySize, MemoryMap, MemoryUnmap,
                                     options.get()));
    if (!tif) {
        ThrowTiffFailure(messages, "cannot open the TIFF");
    }
    return tif;
}

namespace {

// The most bytes held in one run; a single write this large or larger skips the buffer.
constexpr std::size_t kGatheredBytes = 256 * 1024;

}  // namespace

// "w8" asks libtiff for a BigTIFF, "w" for a classic TIFF.
const char* WriteModeOf(TiffFormat format) {
    return format == TiffFormat::Big ? "w8" : "w";
}

TiffHandle BufferedTiffFile::open(TiffMessages& messages, TiffFormat format) {
    const auto options = CollectingOptions(messages);
    // Cleared first, so any errno left after a failed open was set while this open ran.
    errno = 0;
    TiffHandle tif(TIFFClientOpenExt("output", WriteModeOf(format), this, Read, Write, Seek, Close,
                                     Size, Map, Unmap, options.get()));
    if (!tif) {
        ThrowTiffFailure(messages, "cannot open the TIFF");
    }
    return tif;
}

// Gathered bytes are always one run that starts at start_, so a single positioned write sends them
// all. An empty buffer counts as success.
bool BufferedTiffFile::flush() {
    if (gathered_.empty()) {
        return true;
    }
    DescriptorByteFile file(fd_);
    const bool sent = file.writeAt(start_, gathered_);
    // A finished picture may wait a while for its directories to be written:
    // it holds no buffer meanwhile.
    gathered_ = {};
    return sent;
}

// Flushing first makes pread see bytes that were written but are still gathered. A failed flush
// returns -1. End of file gives 0, and a pread error gives -1 with its errno. The position moves
// only by what was read.
tmsize_t BufferedTiffFile::Read(thandle_t handle, void* buffer, tmsize_t size) {
    BufferedTiffFile& file = Of(handle);
    if (size < 0 || !file.flush()) {
        return -1;
    }
    const ssize_t got = ::pread(file.fd_, buffer, static_cast<std::size_t>(size),
                                static_cast<off_t>(file.position_));
    if (got > 0) {
        file.position_ += static_cast<std::uint64_t>(got);
    }
    return got;
}

// A negative size is refused. Growing the buffer may throw bad_alloc, which becomes -1 with
// ENOMEM.
tmsize_t BufferedTiffFile::Write(thandle_t handle, void* buffer, tmsize_t size) {
    if (size < 0) {
        return -1;
    }
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer),
                                              static_cast<std::size_t>(size));
    try {
        return Of(handle).gather(bytes) ? size : -1;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;  // libtiff is C: nothing may be thrown through it
    }
}

// "follows" means the write starts inside the run or right at its end. Example: start_ 1000 with
// 200 bytes gathered. A write at 1200 or at 1100 follows and joins the run, and the one at 1100
// overwrites in place. A write at 5000 does not follow, so the run is flushed and a new one starts
// at 5000.
bool BufferedTiffFile::gather(std::span<const std::uint8_t> bytes) {
    const bool follows = position_ >= start_ && position_ <= start_ + gathered_.size();
    // The run is also sent when this write would take it to kGatheredBytes or more, so the buffer
    // never grows past its reserved size.
    if (!gathered_.empty() && (!follows || position_ - start_ + bytes.size() >= kGatheredBytes) &&
        !flush()) {
        return false;
    }
    if (gathered_.empty()) {
        start_ = position_;
    }
    // By this point the buffer is empty: a write this large would already have met the size limit
    // above and flushed it.
    if (bytes.size() >= kGatheredBytes) {
        DescriptorByteFile file(fd_);
        if (!file.writeAt(position_, bytes)) {
            return false;
        }
    } else {
        // at is the write's place in the run. resize keeps the larger end, so overwriting an
        // earlier part never shortens the run. The single reserve of the full size means the
        // buffer is not reallocated as it grows.
        const std::size_t at = position_ - start_;
        if (gathered_.capacity() < kGatheredBytes) {
            gathered_.reserve(kGatheredBytes);
        }
        gathered_.resize(std::max(gathered_.size(), at + bytes.size()));
        std::copy(bytes.begin(), bytes.end(), gathered_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    position_ += bytes.size();
    // end_ is the furthest byte ever written, whether it reached the disk or not; Size and
    // SEEK_END report it.
    end_ = std::max(end_, position_);
    return true;
}

toff_t BufferedTiffFile::Seek(thandle_t handle, toff_t offset, int whence) {
    BufferedTiffFile& file = Of(handle);
    return SeekTo(file.position_, file.end_, offset, whence);
}

ByteFile::~ByteFile() = default;

namespace {

// pread or pwrite until every byte is through: a short transfer goes on where
// it stopped, an interrupted one is repeated.
template <typename Byte, typename Transfer>
bool TransferWhole(std::span<Byte> bytes, std::uint64_t offset, Transfer transfer) {
    // A transfer of 0 counts as a failure: a read at end of file or a write that moves nothing
    // would otherwise loop forever. After a negative result, errno is left as the call set it.
    while (!bytes.empty()) {
        const ssize_t done = transfer(bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

}  // namespace

bool DescriptorByteFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    return TransferWhole(into, offset, [this](void* data, std::size_t size, off_t at) {
        return ::pread(fd_, data, size, at);
    });
}

bool DescriptorByteFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return TransferWhole(bytes, offset, [this](const void* data, std::size_t size, off_t at) {
        return ::pwrite(fd_, data, size, at);
    });
}

// A range that does not lie whole inside the bytes fails and copies nothing. The test is written
// as a subtraction so that offset plus size cannot overflow. For example, offset 10 in 8 bytes
// fails.
bool MemoryByteFile::readAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > bytes_.size() || bytes_.size() - offset < into.size()) {
        return false;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
}

bool MemoryByteFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (offset > bytes_.size() || bytes_.size() - offset < bytes.size()) {
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

// Reads the 8-byte classic header first, with the byte-order mark at 0 and the magic at 2. A
// classic file keeps its first directory's 32-bit offset at 4. In a BigTIFF, bytes 4 to 5 must be
// 8 (its offset size) and bytes 6 to 7 must be 0; only then is the rest of the 16-byte header
// read, with the 64-bit offset at 8. shape.big is set from the magic even when no offset is
// returned.
std::optional<std::uint64_t> ReadTiffHeader(ByteFile& file, ByteOrder& order,
                                            DirectoryShape& shape) {
    std::array<std::uint8_t, kBigTiffHeaderSize> header{};
    const std::span<std::uint8_t> bytes(header);
    if (!file.readAt(0, bytes.first(kTiffHeaderSize)) || !ReadByteOrderMark(header, 0, order)) {
        return std::nullopt;
    }
    const std::uint16_t magic = GetU16(header, 2, order);
    shape.big = magic == kBigTiffMagic;
    if (magic == kTiffMagic) {
        return GetU32(header, 4, order);
    }
    if (shape.big && GetU16(header, 4, order) == 8 && GetU16(header, 6, order) == 0 &&
        file.readAt(kTiffHeaderSize, bytes.subspan(kTiffHeaderSize))) {
        return GetU64(header, 8, order);
    }
    return std::nullopt;
}

// The entry count takes 2 bytes (classic) or 8 (BigTIFF). All entries and the next-directory
// offset are then read with a single readAt, so a directory cut off by the end of the file fails
// as a whole. For example, 10 classic entries need 10 × kIfdEntrySize + 4 bytes, and 10 BigTIFF
// entries need 10 × 20 + 8 = 208 bytes.
bool ReadTiffDirectory(ByteFile& file, std::uint64_t offset, ByteOrder order,
                       const DirectoryShape& shape, std::vector<DirectoryEntry>& entries,
                       std::uint64_t& next) {
    // Classic TIFF counts a directory's entries in 16 bits, and libtiff reads
    // no BigTIFF directory of more.
    constexpr std::uint64_t kMostEntries = std::numeric_limits<std::uint16_t>::max();
    std::array<std::uint8_t, 8> countBytes{};
    // Offset 0 marks the end of the chain and is never a directory.
    if (offset == 0 || !file.readAt(offset, std::span(countBytes).first(shape.countBytes()))) {
        return false;
    }
    const std::uint64_t count =
        shape.big ? GetU64(countBytes, 0, order) : GetU16(countBytes, 0, order);
    if (count > kMostEntries) {
        return false;
    }
    // The entries, then the place of the next directory.
    std::vector<std::uint8_t> table(count * shape.entryBytes() + shape.valueBytes());
    const std::uint64_t first = offset + shape.countBytes();
    if (!file.readAt(first, table)) {
        return false;
    }
    entries.clear();
    for (std::size_t at = 0; at < count * shape.entryBytes(); at += shape.entryBytes()) {
        DirectoryEntry entry;
        entry.tag = GetU16(table, at, order);
        entry.type = GetU16(table, at + 2, order);
        entry.count = shape.big ? GetU64(table, at + 4, order) : GetU32(table, at + 4, order);
        entry.value = shape.big ? GetU64(table, at + shape.fieldAt(), order)
                                : GetU32(table, at + shape.fieldAt(), order);
        entry.at = first + at;
        const std::uint64_t typeSize = TiffTypeSize(entry.type, shape.format());
        // Saturates instead of wrapping. A count of 2^61 with 8-byte values would wrap to 0 and
        // look like an inline value; here it becomes the largest number, and EveryValueInside
        // rejects it.
        entry.size =
            typeSize != 0 && entry.count > std::numeric_limits<std::uint64_t>::max() / typeSize
                ? std::numeric_limits<std::uint64_t>::max()
                : typeSize * entry.count;
        // A value that fits in the 4- or 8-byte field stands in the entry itself; otherwise the
        // field holds its offset. An unknown type has size 0 and counts as inline.
        entry.valueAt = entry.size <= shape.valueBytes() ? entry.at + shape.fieldAt() : entry.value;
        entries.push_back(entry);
    }
    const std::size_t nextAt = table.size() - shape.valueBytes();
    next = shape.big ? GetU64(table, nextAt, order) : GetU32(table, nextAt, order);
    return true;
}

namespace {

// Only these four tags with an offset type are followed. An EXIF pointer stored as SHORT, for
// example, is treated as an ordinary value.
bool IsDirectoryPointer(const DirectoryEntry& entry) {
    const bool pointerTag = entry.tag == kSubIfdsTag || entry.tag == kExifIfdTag ||
                            entry.tag == kGpsIfdTag || entry.tag == kInteropIfdTag;
    const bool pointerType = entry.type == kTypeLong || entry.type == kTypeIfd ||
                             entry.type == kTypeLong8 || entry.type == kTypeIfd8;
    return pointerTag && pointerType;
}

// The directories still to walk, each place once. A file of more directories
// than libtiff iterates through (2^20) is not trusted here either.
class DirectoriesToWalk {
public:
    explicit DirectoriesToWalk(std::uint64_t first) { add(first); }

    // Place 0, the end of a chain, is ignored, and so is a place already seen. The result is false
    // once more than 2^20 distinct places were seen, even when this place was a duplicate.
    bool add(std::uint64_t place) {
        constexpr std::size_t kMostDirectories = 1 << 20;
        if (place != 0 && seen_.insert(place).second) {
            pending_.push_back(place);
        }
        return seen_.size() <= kMostDirectories;
    }
    bool empty() const { return pending_.empty(); }
    // pending_ is a stack, so the most recently found directory is walked first; the check does
    // not depend on the order.
    std::uint64_t take() {
        const std::uint64_t place = pending_.back();
        pending_.pop_back();
        return place;
    }

private:
    std::set<std::uint64_t> seen_;  // a chain that loops is walked once
    std::vector<std::uint64_t> pending_;
};

// Adds the places the entry's pointers lead to; false when they cannot be read.
bool AddPointers(ByteFile& file, const DirectoryEntry& entry, ByteOrder order,
                 DirectoriesToWalk& directories) {
    // More directories below one entry than any file holds: not a file to trust.
    constexpr std::uint64_t kMostPointers = 65536;
    // Reads the entry's bytes, whether inline or out of line, and splits them into items of size /
    // count bytes: 4 for LONG or IFD, 8 for LONG8 or IFD8. For example, SubIFDs of 3 LONGs has
    // size 12 and gives three offsets. A count of 0 reads nothing, so the loop never runs with a
    // step of 0.
    if (entry.count > kMostPointers) {
        return false;
    }
    std::vector<std::uint8_t> bytes(entry.size);
    if (!file.readAt(entry.valueAt, bytes)) {
        return false;
    }
    const std::uint64_t each = entry.count == 0 ? 0 : entry.size / entry.count;
    for (std::size_t at = 0; at < bytes.size(); at += each) {
        if (!directories.add(each == 8 ? GetU64(bytes, at, order) : GetU32(bytes, at, order))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A header whose first offset is 0 has no directory and fails. A directory that runs past the end
// fails inside ReadTiffDirectory. An out-of-line value fails when it does not lie whole in
// fileSize; for example, 16 bytes at 990 in a 1000-byte file fail, since only 10 are left.
// Saturated sizes always fail here.
bool EveryValueInside(ByteFile& file, std::uint64_t fileSize) {
    ByteOrder order{};
    DirectoryShape shape;
    const std::optional<std::uint64_t> first = ReadTiffHeader(file, order, shape);
    if (!first || *first == 0) {
        return false;
    }
    DirectoriesToWalk directories(*first);
    std::vector<DirectoryEntry> entries;
    while (!directories.empty()) {
        std::uint64_t next = 0;
        if (!ReadTiffDirectory(file, directories.take(), order, shape, entries, next)) {
            return false;
        }
        for (const DirectoryEntry& entry : entries) {
            if (entry.size > shape.valueBytes() &&
                (entry.valueAt > fileSize || entry.size > fileSize - entry.valueAt)) {
                return false;
            }
            if (IsDirectoryPointer(entry) && !AddPointers(file, entry, order, directories)) {
                return false;
            }
        }
        if (!directories.add(next)) {
            return false;
        }
    }
    return true;
}

// Gives, for example, "cannot open the TIFF (module: text)". It always throws with
// kPathFileAccess.
void ThrowTiffFailure(const TiffMessages& messages, const char* what) {
    QString reason = QString::fromUtf8(what);
    if (!messages.lastError.isEmpty()) {
        reason += QStringLiteral(" (") + messages.lastError + QStringLiteral(")");
    }
    throw platform::RuntimeError(platform::error_number::kPathFileAccess, reason);
}

namespace {

// Checks the current directory only, counting tiles when the file is tiled. A directory with no
// strips fails, and so does a strip whose byte count is 0, since it has no bytes of its own. Both
// lookups share one error flag, so either lookup failing rejects the file. The range test uses
// subtraction so it cannot overflow.
bool EveryStripInside(TIFF* tif, std::uint64_t fileSize) {
    const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (count == 0) {
        return false;
    }
    for (std::uint32_t strip = 0; strip < count; ++strip) {
        int failed = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, strip, &failed);
        const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, strip, &failed);
        if (failed != 0 || bytes == 0 || offset > fileSize || bytes > fileSize - offset) {
            return false;
        }
    }
    return true;
}

}  // namespace

// stat follows links and runs before anything is opened. O_NONBLOCK keeps open from waiting on a
// FIFO. The second fstat checks the descriptor actually opened, in case the path changed after
// stat. An empty file is rejected before anything is read.
bool IsCompleteTiffFile(const QByteArray& path) {
    // Opening a device can act on it (a watchdog, a tape): only a regular file is.
    struct stat before {};
    if (::stat(path.constData(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return false;
    }
    platform::FileDescriptor file(
        ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) {
        return false;
    }
    DescriptorByteFile bytes(file.get());
    if (!EveryValueInside(bytes, static_cast<std::uint64_t>(info.st_size))) {
        return false;
    }
    TiffMessages messages;
    const auto options = CollectingOptions(messages);
    // "m": no mapping, since a file cut short under a mapping ends the process.
    TiffHandle tif(TIFFFdOpenExt(file.get(), path.constData(), "rm", options.get()));
    if (!tif) {
        return false;
    }
    // Until this release, the FileDescriptor owns the descriptor and closes it on every early
    // return.
    file.release();  // libtiff closes it with the TIFF
    // Every page of a document, not only the first.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // TIFFReadDirectory returns 1 when it moved to the next page. Any other result ends the loop,
    // and the file counts as complete only if no error was collected while trying to move.
    for (;;) {
        if (!EveryStripInside(tif.get(), size)) {
            return false;
        }
        // The end of the chain is no error; a page libtiff cannot read is.
        messages.lastError.clear();
        if (TIFFReadDirectory(tif.get()) != 1) {
            return messages.lastError.isEmpty();
        }
    }
}

}  // namespace engine
