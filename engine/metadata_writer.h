#pragma once

#include "engine/picture.h"
#include "engine/tiff_bytes.h"

#include <tiffio.h>

#include <cstdint>
#include <memory>

namespace engine {

class ByteFile;

// Makes the metadata library ready for use from worker threads; once, early.
void PrepareMetadataWriting();

// The camera's metadata as the TIFF carries it. Made before the first
// directory is written; what cannot be read is left out silently. A value goes
// over exactly, or in the type libtiff gives its tag where that type holds it
// as it is (a LONG 6 as a SHORT 6, undefined bytes as text of the same bytes),
// or not at all: never cut, wrapped or read with another sign.
class CameraTags {
public:
    // A BigTIFF leaves out a maker note whose offsets must move with it: it
    // lands beyond 4 GiB, where its 32-bit offsets cannot reach.
    explicit CameraTags(const Picture& picture, TiffFormat format = TiffFormat::Classic);
    ~CameraTags();
    CameraTags(const CameraTags&) = delete;
    CameraTags& operator=(const CameraTags&) = delete;

    // Into the first directory: the descriptive EXIF tags (camera, date,
    // author), the XMP packet, the IPTC data, and room for the pointers to the
    // EXIF and GPS directories.
    void setInFirstDirectory(TIFF* tif) const;

    // After the first directory is written: the EXIF directory (no thumbnail,
    // nothing that contradicts the TIFF's own pixels, compression or layout)
    // and the GPS directory, linked from the first directory. False when they
    // could not be written; the first directory then points to none. In a
    // file of several pages, the page's directory stands for the first one:
    // the one just written, the last of the file.
    bool writeDirectories(TIFF* tif, tdir_t page = 0) const;

    // Once the TIFF is complete and closed: libtiff stores rationals through
    // floating point (1/80 s becomes 0.01250000019), takes text only up to its
    // first NUL, and places the maker note where its offsets no longer hold.
    // This sets every carried rational to the source's own numerator and
    // denominator, every text to its own bytes (a copyright's NUL between
    // photographer and editor among them) and moves the maker note's offsets
    // to its new place. False when the file cannot be read or written, or is
    // not as written. In a file of several pages, the values of that page's
    // directory and those it points to.
    bool correctWrittenValues(ByteFile& file, std::uint32_t page = 0) const;

private:
    struct Parsed;
    std::unique_ptr<Parsed> parsed_;
};

}  // namespace engine
