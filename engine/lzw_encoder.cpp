#include "engine/lzw_encoder.h"

#include "platform/runtime_error.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// libtiff's codes and limits (tif_lzw.c); every one of them shapes the bytes.
constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstCode = 258;
constexpr int kMinBits = 9;
constexpr int kMaxBits = 12;
constexpr unsigned kDictionarySize = 1U << kMaxBits;
// libtiff clears once the code it would assign next is 4094, one short of the
// largest 12-bit code.
constexpr unsigned kFullAt = kDictionarySize - 2;
constexpr std::int64_t kCheckGap = 10000;

constexpr unsigned MaxCode(int bits) {
    return (1U << bits) - 1;
}

// Codes go out most significant bit first. Whole 32-bit words are stored as
// they fill, which gives the same bytes as libtiff storing each byte at once.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    void put(unsigned code, int bits) {
        held_ = (held_ << bits) | code;
        count_ += bits;
        if (count_ >= 32) {
            count_ -= 32;
            const auto word = static_cast<std::uint32_t>(held_ >> count_);
            out_[0] = static_cast<std::uint8_t>(word >> 24);
            out_[1] = static_cast<std::uint8_t>(word >> 16);
            out_[2] = static_cast<std::uint8_t>(word >> 8);
            out_[3] = static_cast<std::uint8_t>(word);
            out_ += 4;
        }
    }

    // Stores what is left, the last byte padded with zero bits; returns the end.
    std::uint8_t* finish() {
        while (count_ >= 8) {
            count_ -= 8;
            *out_++ = static_cast<std::uint8_t>(held_ >> count_);
        }
        if (count_ > 0) {
            *out_++ = static_cast<std::uint8_t>(held_ << (8 - count_));
            count_ = 0;
        }
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t held_ = 0;
    int count_ = 0;
};

// The compression ratio so far as libtiff computes it (CALCRATIO): a 24.8
// fixed-point number, with its own rounding past 8 MiB of input.
std::int64_t Ratio(std::int64_t incount, std::int64_t outcount) {
    if (incount > 0x007fffff) {
        const std::int64_t out = outcount >> 8;
        return out == 0 ? 0x7fffffff : incount / out;
    }
    return (incount << 8) / outcount;
}

void DifferenceRow(std::uint8_t* row, std::size_t rowBytes, std::size_t stride) {
    // From the end backwards, so each sample is taken from its neighbour
    // before that neighbour is replaced.
    std::size_t i = rowBytes;
#ifdef __SSE2__
    while (i >= stride + 16) {
        i -= 16;
        __m128i current;
        __m128i previous;
        std::memcpy(&current, row + i, sizeof current);
        std::memcpy(&previous, row + i - stride, sizeof previous);
        const __m128i difference = _mm_sub_epi8(current, previous);
        std::memcpy(row + i, &difference, sizeof difference);
    }
#endif
    while (i > stride) {
        --i;
        row[i] = static_cast<std::uint8_t>(row[i] - row[i - stride]);
    }
}

}  // namespace

void ApplyHorizontalPredictor(std::span<std::uint8_t> rows, std::uint32_t width, int samples) {
    const std::size_t stride = static_cast<std::size_t>(samples);
    const std::size_t rowBytes = std::size_t{width} * stride;
    if (width == 0 || samples < 1 || rows.size() % rowBytes != 0) {
        throw platform::RuntimeError(platform::error_number::kInvalidArgument,
                                     QStringLiteral("the strip does not hold whole rows"));
    }
    for (std::size_t start = 0; start < rows.size(); start += rowBytes) {
        DifferenceRow(rows.data() + start, rowBytes, stride);
    }
}

LzwStripEncoder::LzwStripEncoder()
    : child_(std::size_t{256} * kDictionarySize), written_(kDictionarySize) {}

std::vector<std::uint8_t> LzwStripEncoder::encodeStrip(std::span<std::uint8_t> rows,
                                                       std::uint32_t width, int samples) {
    ApplyHorizontalPredictor(rows, width, samples);
    return encode(rows);
}

std::size_t LzwStripEncoder::MostBytesFor(std::size_t n) {
    // At most one code per byte, a clear after every 3,836 new codes or 10,000
    // bytes, the first clear, the last string, a clear after it and the end
    // code, each at most 12 bits.
    return n + n / 2 + n / 1000 + 16;
}

std::size_t LzwStripEncoder::MemoryBytes() {
    return std::size_t{256} * kDictionarySize * sizeof(std::uint16_t) +
           kDictionarySize * sizeof(std::uint32_t);
}

void LzwStripEncoder::clearDictionary() {
    for (unsigned code = kFirstCode; code < used_; ++code) {
        child_[written_[code]] = 0;
    }
    used_ = kFirstCode;
}

std::vector<std::uint8_t> LzwStripEncoder::encode(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (output_.size() < MostBytesFor(n)) {
        output_.resize(MostBytesFor(n));
    }
    BitWriter out(output_.data());
    clearDictionary();
    std::uint16_t* const child = child_.data();
    std::uint32_t* const written = written_.data();

    int bits = kMinBits;
    unsigned maxCode = MaxCode(kMinBits);
    unsigned next = kFirstCode;
    // libtiff counts input and output (in bits) since the last clear; its
    // checkpoint is counted in the same input but is not moved by a clear.
    // Here the input count is the position less where the count began.
    std::size_t countFrom = 0;
    std::int64_t outcount = 0;
    std::int64_t checkpoint = kCheckGap;
    std::int64_t ratio = 0;

    unsigned prefix = 0;
    if (n > 0) {
        out.put(kClearCode, bits);
        outcount += bits;
        prefix = bytes[0];
    }
    const std::uint8_t* const data = bytes.data();
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned byte = data[i];
        const std::uint32_t slot = (byte << kMaxBits) | prefix;
        const unsigned known = child[slot];
        if (known != 0) {
            prefix = known;
            continue;
        }
        out.put(prefix, bits);
        outcount += bits;
        prefix = byte;
        child[slot] = static_cast<std::uint16_t>(next);
        written[next] = slot;
        ++next;
        bool clear = false;
        if (next == kFullAt) {
            clear = true;
        } else if (next > maxCode) {
            ++bits;
            maxCode = MaxCode(bits);
        } else if (const auto incount = static_cast<std::int64_t>(i + 1 - countFrom);
                   incount >= checkpoint) {
            // Compression is checked every 10,000 bytes, and the dictionary
            // started afresh when it has not improved since the last check.
            checkpoint = incount + kCheckGap;
            const std::int64_t now = Ratio(incount, outcount);
            if (now <= ratio) {
                clear = true;
            } else {
                ratio = now;
            }
        }
        if (clear) {
            used_ = next;
            clearDictionary();
            next = kFirstCode;
            ratio = 0;
            countFrom = i + 1;
            // The clear code is counted, at the width it goes out with.
            out.put(kClearCode, bits);
            outcount = bits;
            bits = kMinBits;
            maxCode = MaxCode(kMinBits);
        }
    }
    used_ = next;
    if (n > 0) {
        out.put(prefix, bits);
        // The end code's width is that after one more code would be assigned.
        ++next;
        if (next == kFullAt) {
            out.put(kClearCode, bits);
            bits = kMinBits;
        } else if (next > maxCode) {
            ++bits;
        }
    }
    out.put(kEndCode, bits);
    std::uint8_t* const end = out.finish();
    return std::vector<std::uint8_t>(output_.data(), end);
}

}  // namespace engine
