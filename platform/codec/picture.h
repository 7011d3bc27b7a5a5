#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::codec {

enum class ColourModel { Gray, Rgb, Cmyk };

// A decoded picture: 8-bit samples, rows top to bottom, samples interleaved.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    ColourModel model = ColourModel::Rgb;
    std::vector<std::uint8_t> pixels;

    std::size_t rowBytes() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    }
    bool isEmpty() const { return pixels.empty(); }
};

int ChannelsOf(ColourModel model);

}  // namespace platform::codec
