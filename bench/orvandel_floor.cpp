// The floor for the conversion run: only decodes and writes the same files with
// the same settings, one after the other, without the window.
//
//   orvandel-floor OUTDIR PATH...
// Prints the largest decoded picture's size as largest_picture_bytes=N.
#include "app/path_helpers.h"
#include "platform/codec/codec_startup.h"
#include "platform/codec/jpeg_decoder.h"
#include "platform/codec/tiff_encoder.h"
#include "platform/runtime_error.h"

#include <QString>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvandel-floor OUTDIR PATH...\n");
        return 2;
    }
    platform::codec::ReturnPictureMemoryBetweenFiles();  // as the program's codec start-up does
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    std::size_t largest = 0;
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const QString source = QString::fromLocal8Bit(argv[i]);
        const QString target = outDir + QLatin1Char('/') +
                               app::StripExtension(app::GetFileName(source)) +
                               QStringLiteral(".tiff");
        try {
            const platform::codec::Picture picture = platform::codec::DecodeJpegFile(source);
            largest = std::max(largest, picture.pixels.size());
            platform::codec::WriteTiffFile(picture, target);
        } catch (const platform::RuntimeError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            ++failures;
        }
    }
    std::printf("largest_picture_bytes=%zu\n", largest);
    return failures == 0 ? 0 : 1;
}
