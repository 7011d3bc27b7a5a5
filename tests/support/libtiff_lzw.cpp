/*
 * Round-trips data through libtiff in memory to give tests a reference. LibtiffLzwStrips lets
 * libtiff encode the pixels under the layout's tags and returns the strips as stored.
 * LibtiffDecodedStrips stores the given strips unchanged and returns libtiff's decode of them.
 * Each writes inside an inner block, so the write handle is gone before the same MemoryFile is
 * reopened from position 0 for reading. A refusal, a short read or write, or a
 * platform::RuntimeError gives an empty result.
 */
#include "support/libtiff_lzw.h"

#include "engine/tiff_io.h"
#include "platform/runtime_error.h"

namespace testing {

using engine::MemoryFile;
using engine::OpenMemoryTiff;
using engine::StripLayout;
using engine::TiffMessages;

namespace {

Strips RawStripsOf(MemoryFile& file, const StripLayout& layout) {
    // The file has just been written, so reading starts from its beginning.
    file.position = 0;
    TiffMessages messages;
    const engine::TiffHandle tif = OpenMemoryTiff(file, "r", messages);
    Strips strips(layout.stripCount());
    for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
        const auto size = static_cast<tmsize_t>(TIFFGetStrileByteCount(tif.get(), strip));
        strips[strip].resize(static_cast<std::size_t>(size));
        // One strip that comes back short discards every strip.
        if (TIFFReadRawStrip(tif.get(), strip, strips[strip].data(), size) != size) {
            return {};
        }
    }
    return strips;
}

}  // namespace

Strips LibtiffLzwStrips(std::span<const std::uint8_t> pixels, const StripLayout& layout) {
    MemoryFile file;
    try {
        {
            TiffMessages messages;
            const engine::TiffHandle tif = OpenMemoryTiff(file, "w", messages);
            engine::SetLayoutTags(tif.get(), layout, messages);
            for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
                // libtiff works on a copy; the pixels stay as they are.
                auto* rows = const_cast<std::uint8_t*>(pixels.data()) +
                             layout.firstRowOf(strip) * layout.rowBytes();
                const auto size = static_cast<tmsize_t>(layout.rowsIn(strip) * layout.rowBytes());
                if (TIFFWriteEncodedStrip(tif.get(), strip, rows, size) != size) {
                    return {};
                }
            }
            // TIFFWriteDirectory returns 1 on success.
            if (TIFFWriteDirectory(tif.get()) != 1) {
                return {};
            }
        }
        return RawStripsOf(file, layout);
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

std::vector<std::uint8_t> LibtiffDecodedStrips(const Strips& strips, const StripLayout& layout) {
    MemoryFile file;
    try {
        {
            TiffMessages messages;
            const engine::TiffHandle tif = OpenMemoryTiff(file, "w", messages);
            engine::SetLayoutTags(tif.get(), layout, messages);
            // Writes as many strips as given, each stored byte for byte without encoding.
            for (std::uint32_t strip = 0; strip < strips.size(); ++strip) {
                auto* bytes = const_cast<std::uint8_t*>(strips[strip].data());
                const auto size = static_cast<tmsize_t>(strips[strip].size());
                if (TIFFWriteRawStrip(tif.get(), strip, bytes, size) != size) {
                    return {};
                }
            }
            if (TIFFWriteDirectory(tif.get()) != 1) {
                return {};
            }
        }
        file.position = 0;
        TiffMessages messages;
        const engine::TiffHandle tif = OpenMemoryTiff(file, "r", messages);
        // Room for every row, with each strip decoding into its own rows.
        std::vector<std::uint8_t> pixels(std::size_t{layout.height} * layout.rowBytes());
        for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
            const auto size = static_cast<tmsize_t>(layout.rowsIn(strip) * layout.rowBytes());
            if (TIFFReadEncodedStrip(tif.get(), strip,
                                     pixels.data() + layout.firstRowOf(strip) * layout.rowBytes(),
                                     size) != size) {
                return {};
            }
        }
        return pixels;
    } catch (const platform::RuntimeError&) {
        return {};
    }
}

}  // namespace testing
