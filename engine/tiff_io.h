#pragma once

#include "engine/tiff_bytes.h"

#include <tiffio.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace engine {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The messages libtiff reports for one open file; never a global handler, since
// files are written on a worker thread.
struct TiffMessages {
    QString lastError;
};

// A growable in-memory file for libtiff's client I/O.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
};

struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Open options whose handlers collect this file's messages.
std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> CollectingOptions(TiffMessages& messages);

TiffHandle OpenMemoryTiff(MemoryFile& file, const char* mode, TiffMessages& messages);

// libtiff's mode for writing a new file of the format.
const char* WriteModeOf(TiffFormat format);

// A client seek procedure's answer for a file of that size: the position it
// moves to, or -1 for a way of seeking it does not know.
toff_t SeekTo(std::uint64_t& position, std::uint64_t size, toff_t offset, int whence);

// A new TIFF written into an open descriptor, which stays the caller's, through
// a buffer: libtiff writes a small file in dozens of pieces and seeks between
// them, and here a seek costs nothing and pieces that follow one another
// reach the file together. Only a read, a write elsewhere or flush() sends
// what was gathered.
class BufferedTiffFile {
public:
    explicit BufferedTiffFile(int fd) : fd_(fd) {}
    BufferedTiffFile(const BufferedTiffFile&) = delete;
    BufferedTiffFile& operator=(const BufferedTiffFile&) = delete;

    // Throws platform::RuntimeError when libtiff cannot start the file.
    TiffHandle open(TiffMessages& messages, TiffFormat format);
    // Sends what was gathered; false, with errno telling why, when the system
    // refused any of it. Nothing is sent when the TIFF is closed.
    bool flush();

private:
    static BufferedTiffFile& Of(thandle_t handle) {
        return *static_cast<BufferedTiffFile*>(handle);
    }
    static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size);
    static tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size);
    static toff_t Seek(thandle_t handle, toff_t offset, int whence);
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return Of(handle).end_; }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
    bool gather(std::span<const std::uint8_t> bytes);

    int fd_;
    std::vector<std::uint8_t> gathered_;  // the bytes from start_ on
    std::uint64_t start_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
};

// A finished file's bytes, read and overwritten in place once libtiff is done
// with it. Both calls are all or nothing: a short read or write is a failure.
class ByteFile {
public:
    virtual ~ByteFile();
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    virtual bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// Over an open descriptor, which stays the caller's.
class DescriptorByteFile final : public ByteFile {
public:
    explicit DescriptorByteFile(int fd) : fd_(fd) {}
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

private:
    int fd_;
};

// Over bytes in memory; it never grows them.
class MemoryByteFile final : public ByteFile {
public:
    explicit MemoryByteFile(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into) override;
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

private:
    std::vector<std::uint8_t>& bytes_;
};

// How a file's directories are laid out: classic TIFF's counts and offsets of
// 2 and 4 bytes, or BigTIFF's of 8, where a value of up to 8 bytes (a single
// rational among them) stands in its entry.
struct DirectoryShape {
    bool big = false;
    std::size_t countBytes() const { return big ? 8 : 2; }
    std::size_t entryBytes() const { return big ? 20 : kIfdEntrySize; }
    std::size_t fieldAt() const { return big ? 12 : 8; }
    std::size_t valueBytes() const { return big ? 8 : 4; }
    TiffFormat format() const { return big ? TiffFormat::Big : TiffFormat::Classic; }
};

// One entry of a directory of a file.
struct DirectoryEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t value = 0;    // the number in the entry's value field: an offset or a pointer
    std::uint64_t at = 0;       // where the entry itself stands
    std::uint64_t valueAt = 0;  // where the value's bytes stand: in the entry or at its offset
    // The value's bytes; 0 for a type the format does not define, and the
    // largest number for a count no file could hold.
    std::uint64_t size = 0;
};

// The place of the first directory, and the byte order and shape of every
// directory; none when the header is neither a TIFF's nor a BigTIFF's.
std::optional<std::uint64_t> ReadTiffHeader(ByteFile& file, ByteOrder& order,
                                            DirectoryShape& shape);

// The entries of the directory at offset and the place of the next directory
// (0 for none). False when the directory does not lie whole in the file.
bool ReadTiffDirectory(ByteFile& file, std::uint64_t offset, ByteOrder order,
                       const DirectoryShape& shape, std::vector<DirectoryEntry>& entries,
                       std::uint64_t& next);

[[noreturn]] void ThrowTiffFailure(const TiffMessages& messages, const char* what);

// True when every directory the file's first one leads to (through the chain
// of directories and the SubIFD, EXIF, GPS and Interop pointers) and every value
// their entries point at lie inside a file of that size.
bool EveryValueInside(ByteFile& file, std::uint64_t fileSize);

// True when the file (links followed) is a regular file that libtiff opens,
// whose every directory and value lies inside it (EveryValueInside) and whose
// every strip or tile, on every page, lies inside it with bytes of its own: a TIFF that was
// written to its end, not an empty one or one cut short. Never blocks on a FIFO
// and never maps the file, which may be cut short while it is read.
bool IsCompleteTiffFile(const QByteArray& path);

}  // namespace engine
