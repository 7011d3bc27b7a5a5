// The floor for the conversion run: only loads and writes the same files with
// the same calls and settings, one after the other, without the window.
//
//   orvandel-floor OUTDIR PATH...
// Prints the largest decoded picture's size as largest_picture_bytes=N.
#include "app/path_helpers.h"
#include "convert/save_as_any.h"
#include "engine/codec_startup.h"
#include "platform/runtime_error.h"

#include <QString>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvandel-floor OUTDIR PATH...\n");
        return 2;
    }
    engine::ReusePictureMemoryBetweenFiles();  // as the program's codec start-up does
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    std::size_t largest = 0;
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        const QString source = QString::fromLocal8Bit(argv[i]);
        const QString target = outDir + QLatin1Char('/') +
                               app::StripExtension(app::GetFileName(source)) +
                               QStringLiteral(".tiff");
        try {
            const engine::Picture picture =
                convert::LoadBitmapFor(source, QStringLiteral("image/tiff"));
            largest =
                std::max(largest, picture.rowBytes() * static_cast<std::size_t>(picture.height));
            convert::SaveBitmapAs(&picture, target, QStringLiteral("image/tiff"));
        } catch (const platform::RuntimeError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            ++failures;
        }
    }
    std::printf("largest_picture_bytes=%zu\n", largest);
    return failures == 0 ? 0 : 1;
}
