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

[[noreturn]] void ThrowTiffFailure(const TiffMessages& messages, const char* what);

}  // namespace platform::codec
