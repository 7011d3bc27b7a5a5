#pragma once

#include "engine/jpeg_decoder.h"
#include "engine/tiff_strips.h"
#include "platform/output_file.h"

namespace engine {

// Decodes a JPEG straight into the strips of its TIFF: each band of rows is
// compressed on another core while the next one is decoded, so the pixels are
// never held whole. The picture returned has its tiffStrips instead of pixels.
Picture DecodeJpegToTiffStrips(std::span<const std::uint8_t> data,
                               const JpegDecodeOptions& options = {},
                               int helpers = ParallelStripCompressor::DefaultHelpers());
// The same from a file; the error names the file and the reason.
Picture DecodeJpegFileToTiffStrips(const QString& path, const JpegDecodeOptions& options = {},
                                   int helpers = ParallelStripCompressor::DefaultHelpers());
// The same with the strips written into the TIFF file of the target as they
// come, so that saving the picture to that target only finishes the file. When
// the target cannot be written, the decode still reads the picture to its end
// but keeps no strips, and saving it reports why; with onlyIntoTargetFile the
// decode throws the target's error instead. Nothing is left of the file when
// the decode fails.
Picture DecodeJpegFileToTiffFile(const QString& path, const QString& target,
                                 const JpegDecodeOptions& options = {},
                                 int helpers = ParallelStripCompressor::DefaultHelpers());

// The rules a decode into the target's file begins it by: never over the
// source, an existing file replaced only as a TIFF may be, and with
// keepExisting (-n) only an unfinished TIFF.
platform::OutputFileOptions TiffTargetOptions(const std::optional<platform::FileIdentity>& source,
                                              bool keepExisting);
// Whether a file could be begun for the target now by those rules; nothing is
// left of the file tried.
bool TiffTargetTakesAFile(const QString& target,
                          const std::optional<platform::FileIdentity>& source, bool keepExisting);

// The most memory a decode into strips holds besides what its picture keeps:
// libjpeg's, the rows waiting to be compressed, the strips waiting to be
// written and the dictionaries of its helper threads' encoders.
std::size_t StripDecodeBytes(const DecodeCost& cost,
                             int helpers = ParallelStripCompressor::DefaultHelpers());

}  // namespace engine
