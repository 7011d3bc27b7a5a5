// Checks converted files against their sources: every TIFF must hold exactly
// the pixels of libjpeg-turbo's plain default decode of its JPEG (Adobe CMYK
// un-inverted).
//
//   orvandel-pixel-check OUTDIR JPEG...
// Prints one line per file, the largest decoded picture's size as
// largest_picture_bytes=N and last "pixels_exact=N/M"; exits 1 on any mismatch.
#include "app/path_helpers.h"
#include "engine/tiff_decoder.h"
#include "support/jpeg_fixtures.h"

#include <algorithm>
#include <cstdio>

namespace {

bool Matches(const QString& jpegPath, const QString& tiffPath, std::size_t& largest) {
    const testing::ReferenceDecode reference =
        testing::DecodeWithLibjpeg(testing::ReadFile(jpegPath));
    largest = std::max(largest, reference.pixels.size());
    const QByteArray tiff = testing::ReadFile(tiffPath);
    const engine::Picture picture =
        engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                            static_cast<std::size_t>(tiff.size())});
    std::vector<std::uint8_t> expected = reference.pixels;
    if (reference.channels == 4 && reference.adobe) {
        for (auto& v : expected) {
            v = static_cast<std::uint8_t>(255 - v);
        }
    }
    return picture.width == reference.width && picture.height == reference.height &&
           picture.channels == reference.channels && std::ranges::equal(picture.pixels, expected);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvandel-pixel-check OUTDIR JPEG...\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    int exact = 0;
    std::size_t largest = 0;
    for (int i = 2; i < argc; ++i) {
        const QString source = QString::fromLocal8Bit(argv[i]);
        const QString target = outDir + QLatin1Char('/') +
                               app::StripExtension(app::GetFileName(source)) +
                               QStringLiteral(".tiff");
        bool ok = false;
        try {
            ok = Matches(source, target, largest);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
        }
        std::printf("%s %s\n", ok ? "exact   " : "MISMATCH", argv[i]);
        exact += ok ? 1 : 0;
    }
    std::printf("largest_picture_bytes=%zu\n", largest);
    std::printf("pixels_exact=%d/%d\n", exact, argc - 2);
    return exact == argc - 2 ? 0 : 1;
}
