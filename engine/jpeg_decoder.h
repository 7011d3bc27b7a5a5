#pragma once

#include "engine/picture.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace engine {

// What decoding a picture takes, known once its header is read.
struct DecodeCost {
    std::size_t pixelBytes = 0;    // the decoded samples of the whole picture
    std::size_t rowBytes = 0;      // one decoded row
    std::size_t libjpegBytes = 0;  // what libjpeg holds whatever the sink does
};

// The most libjpeg may hold of a picture by default: what the pictures being
// converted may hold (platform::PictureMemoryBytes).
long DefaultLibjpegMemory();

struct JpegDecodeOptions {
    // A picture decoded whole whose samples would need more bytes is refused
    // before any pixel memory is spent. A decode into a sink, which takes the
    // rows band by band, has no such limit.
    std::size_t maxPixelBytes = std::size_t{3} << 30;
    // The most libjpeg may hold besides the pixels: a progressive or
    // multi-scan picture's coefficients, all of them until its last scan is
    // read. A picture that would need more is refused as out of memory.
    long maxLibjpegMemory = DefaultLibjpegMemory();
    // Called once the header is read and before libjpeg spends memory on the
    // picture; it may wait, or throw to give the decode up.
    std::function<void(const DecodeCost&)> admit;
    // Another thread sets it to end the decode soon, also while libjpeg reads a
    // progressive file's scans; the decode then throws platform::RuntimeError.
    const std::atomic<bool>* stop = nullptr;
    // The same, shared by every decode of a run that is stopped as a whole.
    const std::atomic<bool>* stopRun = nullptr;
    // A decode into a target's TIFF file gives up when that file cannot be
    // begun for a failure that may pass (platform::IsShortLived), instead of
    // going on without it; a target refused for any other reason is noted
    // either way.
    bool onlyIntoTargetFile = false;
    // A file at the target is left as it is, unless it is a TIFF left
    // unfinished that was there when the target's file was begun; saving the
    // picture then throws error 58.
    bool keepExistingTarget = false;
    // The target's TIFF file is read back once it is synced and fails unless
    // every strip is as it was decoded (TiffFileWriter::verifyOnComplete).
    bool verifyTarget = false;
};

// Where decoded rows go, band after band, top to bottom.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size, colour model and metadata are known; no row is decoded yet.
    virtual void start(const Picture& header) = 0;
    // Room for the next rows, starting with firstRow: whole rows, at least one.
    virtual std::span<std::uint8_t> band(std::uint32_t firstRow) = 0;
    // The band last handed out holds its rows now.
    virtual void bandFilled() = 0;
    // Every row was handed over and the JPEG was read to its end.
    virtual void finish() {}
};

// Decodes a JPEG held in memory exactly as libjpeg-turbo does by default:
// YCbCr and RGB to RGB, grayscale to one channel, CMYK and YCCK to CMYK (Adobe's
// inverted CMYK un-inverted), with the ICC profile, resolution and orientation.
// Warnings that mean libjpeg made up what it did not find (the file cut short,
// a bad Huffman code, a lost restart marker) fail the decode; stray bytes it
// skipped anywhere in the file, an unknown JFIF revision and a broken ICC
// segment do not, and the skipped bytes are reported in the picture's
// warnings. Throws platform::RuntimeError.
Picture DecodeJpeg(std::span<const std::uint8_t> data, const JpegDecodeOptions& options = {});

// Reads the file (a regular file only: never blocks on a FIFO) and decodes it.
// The error names the file and the reason.
Picture DecodeJpegFile(const QString& path, const JpegDecodeOptions& options = {});

// The same decodes with the rows handed to the sink as they come; the picture
// returned has everything but its pixels.
Picture DecodeJpegInto(std::span<const std::uint8_t> data, RowSink& sink,
                       const JpegDecodeOptions& options = {});
Picture DecodeJpegFileInto(const QString& path, RowSink& sink,
                           const JpegDecodeOptions& options = {});

// Reads only the file's header: the picture returned has its size, colour
// model, metadata and source as decoding would give them, and no pixels. A
// file whose header cannot be read throws as its decode would.
Picture ReadJpegFileHeader(const QString& path);

}  // namespace engine
