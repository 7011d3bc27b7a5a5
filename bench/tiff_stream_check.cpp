// Checks a TIFF of any size against a PPM or PGM stream of its JPEG's decode
// (djpeg's output on standard input), strip by strip: neither is ever held
// whole, so a picture of billions of pixels is checked in a few megabytes.
//
//   djpeg JPEG | orvandel-tiff-stream-check TIFF
// Prints the TIFF's format (classic or BigTIFF), size and strip count, the
// first mismatch if any, and last "pixels_exact=1/1" or "pixels_exact=0/1";
// exits 1 on a mismatch.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

struct PnmHeader {
    int channels = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Skips whitespace and comments, then reads one decimal number.
bool ReadNumber(std::FILE* in, std::uint32_t& value) {
    int c = std::fgetc(in);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (c == '#') {
            while (c != '\n' && c != EOF) {
                c = std::fgetc(in);
            }
        }
        c = std::fgetc(in);
    }
    if (c < '0' || c > '9') {
        return false;
    }
    value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        c = std::fgetc(in);
    }
    return true;  // the one whitespace after the number is consumed
}

bool ReadPnmHeader(std::FILE* in, PnmHeader& header) {
    char magic[2] = {};
    std::uint32_t maxValue = 0;
    if (std::fread(magic, 1, 2, in) != 2 || magic[0] != 'P' ||
        (magic[1] != '5' && magic[1] != '6')) {
        return false;
    }
    header.channels = magic[1] == '6' ? 3 : 1;
    return ReadNumber(in, header.width) && ReadNumber(in, header.height) &&
           ReadNumber(in, maxValue) && maxValue == 255;
}

int Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::printf("pixels_exact=0/1\n");
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: djpeg JPEG | orvandel-tiff-stream-check TIFF\n");
        return 2;
    }
    const std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(argv[1], "rm"));
    if (!tif) {
        return Fail("cannot open the TIFF");
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    std::printf("tiff: %s, %u x %u, %u samples, %u strips\n",
                TIFFIsBigTIFF(tif.get()) != 0 ? "BigTIFF" : "classic TIFF", width, height, channels,
                strips);

    PnmHeader pnm;
    if (!ReadPnmHeader(stdin, pnm)) {
        return Fail("standard input is no 8-bit PPM or PGM");
    }
    if (pnm.width != width || pnm.height != height || pnm.channels != channels) {
        return Fail("the TIFF's size or samples differ from the decode's");
    }
    const std::size_t rowBytes = std::size_t{width} * channels;
    std::vector<std::uint8_t> stripBytes(static_cast<std::size_t>(TIFFStripSize(tif.get())));
    std::vector<std::uint8_t> decoded(stripBytes.size());
    std::uint64_t rows = 0;
    for (tstrip_t strip = 0; strip < strips; ++strip) {
        const tmsize_t got = TIFFReadEncodedStrip(tif.get(), strip, stripBytes.data(),
                                                  static_cast<tmsize_t>(stripBytes.size()));
        if (got <= 0 || static_cast<std::size_t>(got) % rowBytes != 0) {
            return Fail(("cannot read strip " + std::to_string(strip)).c_str());
        }
        const auto size = static_cast<std::size_t>(got);
        if (std::fread(decoded.data(), 1, size, stdin) != size) {
            return Fail("the decode ended before the TIFF");
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (decoded[i] != stripBytes[i]) {
                const std::uint64_t row = rows + i / rowBytes;
                std::fprintf(stderr, "first difference in row %llu, column %zu\n",
                             static_cast<unsigned long long>(row), i % rowBytes / channels);
                return Fail("MISMATCH");
            }
        }
        rows += size / rowBytes;
    }
    if (rows != height || std::fgetc(stdin) != EOF) {
        return Fail("the TIFF's rows and the decode's differ in number");
    }
    std::printf("pixels_exact=1/1\n");
    return 0;
}
