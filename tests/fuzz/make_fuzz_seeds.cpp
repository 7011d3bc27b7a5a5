// Writes the fuzzer's seed corpus: small JPEGs of every kind the loader takes,
// with and without metadata, each checked to decode.
#include "engine/jpeg_decoder.h"
#include "support/jpeg_fixtures.h"

#include <QDir>

#include <cstdio>

using testing::FixtureColour;
using testing::JpegSpec;

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QList<JpegSpec> specs;
    // Each colour gives three specs, because the flags accumulate: baseline, then progressive,
    // then progressive with arithmetic coding. That makes 15 in all.
    for (const FixtureColour colour :
         {FixtureColour::YCbCr, FixtureColour::Rgb, FixtureColour::Gray, FixtureColour::Cmyk,
          FixtureColour::Ycck}) {
        JpegSpec spec;
        spec.width = 19;
        spec.height = 11;
        spec.colour = colour;
        // Only YCbCr is subsampled by 2 in both directions.
        spec.hSampling = spec.vSampling = colour == FixtureColour::YCbCr ? 2 : 1;
        specs << spec;
        spec.progressive = true;
        specs << spec;
        spec.arithmetic = true;
        specs << spec;
    }
    JpegSpec meta;
    meta.width = 16;
    meta.height = 16;
    meta.icc = testing::IccProfile("RGB ", 300);
    meta.exif =
        testing::ExifBlock({{0x0112, 3, 6}, {0x011A, 5, 300}, {0x011B, 5, 300}, {0x0128, 3, 2}});
    specs << meta;
    // The second metadata spec keeps the first one's size and ICC profile and replaces its Exif
    // block.
    meta.exif = testing::ExifBlock({{0x0112, 3, 3}, {0x011A, 5, 72}, {0x011B, 5, 72}}, true);
    meta.densityUnit = 0;
    specs << meta;

    int written = 0;
    for (const JpegSpec& spec : specs) {
        const QByteArray jpeg = testing::MakeJpeg(spec);
        // Each seed is decoded before it is written. Any exception from the decoder is not caught
        // here, so it ends the run before that seed is saved.
        engine::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(jpeg.constData()),
                            static_cast<std::size_t>(jpeg.size())});
        // Seeds are numbered from 0 in spec order, seed0.jpg through seed16.jpg, and a failed
        // write stops the run with exit code 1.
        if (!testing::WriteFile(folder + QStringLiteral("/seed%1.jpg").arg(written++), jpeg)) {
            return 1;
        }
    }
    std::printf("%d seeds in %s\n", written, argv[1]);
    return 0;
}
