#pragma once

#include <tiffio.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::codec {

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

[[noreturn]] void ThrowTiffFailure(const TiffMessages& messages, const char* what);

}  // namespace platform::codec
