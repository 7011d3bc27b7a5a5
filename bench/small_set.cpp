// Makes the bench's set of small pictures from one photo: COUNT baseline JPEGs
// of WIDTH x HEIGHT (default 230 x 150), each cut from the photo shrunk by one
// of a few factors at a position of its own, so that the set holds detailed,
// varied content as thumbnails and web pictures do, not one smooth patch
// repeated. The same photo and count always give the same files.
//
//   orvandel-small-set PHOTO OUTDIR COUNT [WIDTH HEIGHT]
// Writes OUTDIR/small-00001.jpg and on, and prints how many it wrote.
#include "engine/jpeg_decoder.h"
#include "engine/jpeg_encoder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::Picture;

constexpr int kQuality = 85;

// Each output sample is the rounded mean of its factor x factor block.
Picture Shrink(const Picture& photo, int factor) {
    Picture small;
    small.width = photo.width / factor;
    small.height = photo.height / factor;
    small.channels = photo.channels;
    small.model = photo.model;
    small.pixels.resize(small.rowBytes() * static_cast<std::size_t>(small.height));
    const std::uint32_t area = static_cast<std::uint32_t>(factor * factor);
    std::vector<std::uint32_t> sums(small.rowBytes());
    for (int y = 0; y < small.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0U);
        for (int dy = 0; dy < factor; ++dy) {
            const std::uint8_t* row =
                photo.pixels.data() + static_cast<std::size_t>(y * factor + dy) * photo.rowBytes();
            for (int x = 0; x < small.width; ++x) {
                for (int dx = 0; dx < factor; ++dx) {
                    const std::uint8_t* sample =
                        row + static_cast<std::size_t>(x * factor + dx) * photo.channels;
                    for (int c = 0; c < photo.channels; ++c) {
                        sums[static_cast<std::size_t>(x * photo.channels + c)] += sample[c];
                    }
                }
            }
        }
        std::uint8_t* out = small.pixels.data() + static_cast<std::size_t>(y) * small.rowBytes();
        for (std::size_t i = 0; i < sums.size(); ++i) {
            out[i] = static_cast<std::uint8_t>((sums[i] + area / 2) / area);
        }
    }
    return small;
}

Picture Crop(const Picture& from, int left, int top, int width, int height) {
    Picture crop;
    crop.width = width;
    crop.height = height;
    crop.channels = from.channels;
    crop.model = from.model;
    crop.pixels.resize(crop.rowBytes() * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = from.pixels.data() +
                                  static_cast<std::size_t>(top + y) * from.rowBytes() +
                                  static_cast<std::size_t>(left) * from.channels;
        std::copy_n(row, crop.rowBytes(),
                    crop.pixels.data() + static_cast<std::size_t>(y) * crop.rowBytes());
    }
    return crop;
}

// The photo at every shrink factor that still leaves room for a whole crop:
// the smaller the factor, the more of the photo's fine detail a crop shows.
std::vector<Picture> ShrunkPhotos(const Picture& photo, int width, int height) {
    std::vector<Picture> shrunk;
    for (const int factor : std::array{2, 3, 4, 6, 8, 12}) {
        if (photo.width / factor >= width && photo.height / factor >= height) {
            shrunk.push_back(Shrink(photo, factor));
        }
    }
    return shrunk;
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush()) {
        throw std::runtime_error(path.toStdString() + ": " + file.errorString().toStdString());
    }
}

int PositiveNumber(const char* text, const char* what) {
    try {
        const int value = std::stoi(text);
        if (value > 0) {
            return value;
        }
    } catch (const std::exception&) {
    }
    throw std::runtime_error(std::string(what) + " must be a positive number, not \"" + text +
                             "\"");
}

void MakeSet(const QString& photoPath, const QString& outDir, int count, int width, int height) {
    const std::vector<Picture> shrunk =
        ShrunkPhotos(engine::DecodeJpegFile(photoPath), width, height);
    if (shrunk.empty()) {
        throw std::runtime_error(photoPath.toStdString() +
                                 ": the photo is smaller than twice the pictures to cut from it");
    }
    std::mt19937 positions(15);  // fixed: every run measures the same files
    for (int i = 0; i < count; ++i) {
        const Picture& from = shrunk[static_cast<std::size_t>(i) % shrunk.size()];
        const int left =
            static_cast<int>(positions() % static_cast<unsigned>(from.width - width + 1));
        const int top =
            static_cast<int>(positions() % static_cast<unsigned>(from.height - height + 1));
        const QString name =
            QStringLiteral("%1/small-%2.jpg").arg(outDir).arg(i + 1, 5, 10, QLatin1Char('0'));
        WriteFile(name, engine::EncodeJpeg(Crop(from, left, top, width, height), kQuality));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: orvandel-small-set PHOTO OUTDIR COUNT [WIDTH HEIGHT]\n");
        return 2;
    }
    try {
        const int count = PositiveNumber(argv[3], "COUNT");
        const int width = argc == 6 ? PositiveNumber(argv[4], "WIDTH") : 230;
        const int height = argc == 6 ? PositiveNumber(argv[5], "HEIGHT") : 150;
        MakeSet(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), count, width,
                height);
        std::printf("small_pictures=%d of %d x %d\n", count, width, height);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvandel-small-set: %s\n", error.what());
        return 1;
    }
    return 0;
}
