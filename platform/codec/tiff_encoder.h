#pragma once

#include "platform/codec/picture.h"
#include "platform/output_file.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace platform::codec {

// The TIFF every conversion writes: LZW with the horizontal predictor, 8 bits
// per sample, RGB, one-channel gray or CMYK as the picture is, with its ICC
// profile, resolution and orientation.

// Writes the TIFF as an OutputFile: complete or not at all, never over the
// picture's own source, a file that is not a TIFF or one the user may not
// write. Throws platform::RuntimeError naming the target and the reason.
void WriteTiffFile(const Picture& picture, const QString& target, OutputFileOptions options = {});

// The same TIFF in memory.
std::vector<std::uint8_t> EncodeTiff(const Picture& picture);

// Reads the pixels and tags of an 8-bit contiguous TIFF such as EncodeTiff writes.
Picture DecodeTiff(std::span<const std::uint8_t> data);

}  // namespace platform::codec
