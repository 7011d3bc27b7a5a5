// The strip encoder alone, on one thread: our predictor and LZW against
// libtiff's, over the decoded pixels of the photos, in alternation.
//
//   bench_lzw [-r ROUNDS] PHOTO...
// Checks first that every strip of ours is libtiff's byte for byte, then per
// round prints both speeds in MB/s of pixels (wall and processor time), and
// last the medians and `lzw_speedup=S` (ours over libtiff's, wall time).
#include "engine/jpeg_decoder.h"
#include "engine/lzw_encoder.h"
#include "engine/tiff_io.h"
#include "engine/tiff_strips.h"
#include "platform/runtime_error.h"
#include "support/libtiff_lzw.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace {

using engine::LzwStripEncoder;
using engine::Picture;
using engine::StripLayout;

// Where libtiff's TIFF writes: the bytes are dropped, as the program's strip
// compressor did before it had an encoder of its own, so that only the
// compression is timed.
struct DroppingSink {
    std::uint64_t position = 0;
    std::uint64_t written = 0;

    static DroppingSink& Of(thandle_t handle) { return *static_cast<DroppingSink*>(handle); }
    static tmsize_t Read(thandle_t, void*, tmsize_t) { return 0; }
    static tmsize_t Write(thandle_t handle, void*, tmsize_t size) {
        Of(handle).position += static_cast<std::uint64_t>(size);
        Of(handle).written += static_cast<std::uint64_t>(size);
        return size;
    }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        return engine::SeekTo(Of(handle).position, 8, offset, whence);
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t) { return 8; }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

struct Times {
    double wall = 0;
    double cpu = 0;
    Times& operator+=(const Times& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class Stopwatch {
public:
    Times elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(),
                ThreadSeconds() - cpu_};
    }

private:
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_ = ThreadSeconds();
};

// Returns the compressed bytes, so that the work cannot be left out.
std::uint64_t CompressWithLibtiff(const Picture& picture, const StripLayout& layout) {
    DroppingSink sink;
    engine::TiffMessages messages;
    const auto options = engine::CollectingOptions(messages);
    const engine::TiffHandle tif(
        TIFFClientOpenExt("bench", "w", &sink, DroppingSink::Read, DroppingSink::Write,
                          DroppingSink::Seek, DroppingSink::Close, DroppingSink::Size,
                          DroppingSink::Map, DroppingSink::Unmap, options.get()));
    if (!tif) {
        engine::ThrowTiffFailure(messages, "cannot open the TIFF");
    }
    engine::SetLayoutTags(tif.get(), layout, messages);
    for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
        auto* rows = const_cast<std::uint8_t*>(picture.pixels.data()) +
                     layout.firstRowOf(strip) * layout.rowBytes();
        const auto size = static_cast<tmsize_t>(layout.rowsIn(strip) * layout.rowBytes());
        if (TIFFWriteEncodedStrip(tif.get(), strip, rows, size) != size) {
            engine::ThrowTiffFailure(messages, "cannot compress");
        }
    }
    return sink.written;
}

// As the program does it: each strip's rows copied into a buffer of the
// compressor's, the predictor applied there, then LZW.
std::uint64_t CompressWithOurs(const Picture& picture, const StripLayout& layout,
                               LzwStripEncoder& encoder, std::vector<std::uint8_t>& rows) {
    std::uint64_t written = 0;
    for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
        rows.assign(picture.pixels.data() + layout.firstRowOf(strip) * layout.rowBytes(),
                    picture.pixels.data() +
                        (layout.firstRowOf(strip) + layout.rowsIn(strip)) * layout.rowBytes());
        written += encoder.encodeStrip(rows, layout.width, layout.channels).size();
    }
    return written;
}

testing::Strips OurStrips(const Picture& picture, const StripLayout& layout,
                          LzwStripEncoder& encoder) {
    testing::Strips strips;
    for (std::uint32_t strip = 0; strip < layout.stripCount(); ++strip) {
        std::vector<std::uint8_t> rows(
            picture.pixels.data() + layout.firstRowOf(strip) * layout.rowBytes(),
            picture.pixels.data() +
                (layout.firstRowOf(strip) + layout.rowsIn(strip)) * layout.rowBytes());
        strips.push_back(encoder.encodeStrip(rows, layout.width, layout.channels));
    }
    return strips;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    int rounds = 5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-r") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_lzw [-r ROUNDS] PHOTO...\n");
        return 2;
    }
    std::vector<Picture> pictures;
    std::uint64_t pixelBytes = 0;
    try {
        for (int i = first; i < argc; ++i) {
            pictures.push_back(engine::DecodeJpegFile(QString::fromLocal8Bit(argv[i])));
            pixelBytes += pictures.back().pixels.size();
        }
    } catch (const platform::RuntimeError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }

    LzwStripEncoder encoder;
    int identical = 0;
    for (const Picture& picture : pictures) {
        const StripLayout layout = StripLayout::Of(picture);
        identical += OurStrips(picture, layout, encoder) ==
                     testing::LibtiffLzwStrips(picture.pixels, layout);
    }
    std::printf("photos=%zu pixel_MB=%.1f byte_identical=%d/%zu\n", pictures.size(),
                static_cast<double>(pixelBytes) / 1e6, identical, pictures.size());

    // Per photo, ours and libtiff's one right after the other (who goes first
    // changes each time), so that both meet the same moment of a shared
    // machine. Wall time and this thread's processor time are both kept: on
    // a busy machine the second leaves out the time others had the core.
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> oursCpu;
    std::vector<double> theirsCpu;
    std::vector<std::uint8_t> rows;
    std::uint64_t ourBytes = 0;
    std::uint64_t theirBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        Times ourTime;
        Times theirTime;
        ourBytes = 0;
        theirBytes = 0;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Picture& picture = pictures[i];
            const StripLayout layout = StripLayout::Of(picture);
            const auto runOurs = [&] {
                const Stopwatch watch;
                ourBytes += CompressWithOurs(picture, layout, encoder, rows);
                ourTime += watch.elapsed();
            };
            const auto runTheirs = [&] {
                const Stopwatch watch;
                theirBytes += CompressWithLibtiff(picture, layout);
                theirTime += watch.elapsed();
            };
            if ((round + i) % 2 == 0) {
                runOurs();
                runTheirs();
            } else {
                runTheirs();
                runOurs();
            }
        }
        const double megabytes = static_cast<double>(pixelBytes) / 1e6;
        ours.push_back(megabytes / ourTime.wall);
        theirs.push_back(megabytes / theirTime.wall);
        oursCpu.push_back(megabytes / ourTime.cpu);
        theirsCpu.push_back(megabytes / theirTime.cpu);
        std::printf(
            "round %d: ours %.1f MB/s, libtiff %.1f MB/s, x%.2f (processor time: %.1f, "
            "%.1f, x%.2f)\n",
            round + 1, ours.back(), theirs.back(), ours.back() / theirs.back(), oursCpu.back(),
            theirsCpu.back(), oursCpu.back() / theirsCpu.back());
        std::fflush(stdout);
    }
    std::printf("compressed ours=%llu libtiff=%llu (libtiff's counts its header too)\n",
                static_cast<unsigned long long>(ourBytes),
                static_cast<unsigned long long>(theirBytes));
    std::printf(
        "median ours=%.1f MB/s libtiff=%.1f MB/s; processor time: ours=%.1f MB/s "
        "libtiff=%.1f MB/s, x%.2f\n",
        Median(ours), Median(theirs), Median(oursCpu), Median(theirsCpu),
        Median(oursCpu) / Median(theirsCpu));
    std::printf("lzw_speedup=%.2f\n", Median(ours) / Median(theirs));
    return identical == static_cast<int>(pictures.size()) ? 0 : 1;
}
