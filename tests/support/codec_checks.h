#pragma once

#include "engine/picture.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "support/jpeg_fixtures.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

#include <sys/fsuid.h>
#include <unistd.h>

// What the codec's tests and the output file's tests share: pictures read back
// from the TIFF files written, and the permission checks of an ordinary user.
namespace testing {

inline engine::Picture ReadTiffFile(const QString& path) {
    const QByteArray bytes = testing::ReadFile(path);
    if (bytes.isEmpty()) {
        return {};
    }
    return engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size())});
}

inline std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

inline JpegSpec Spec(FixtureColour colour, int h = 2, int v = 2) {
    JpegSpec spec;
    spec.colour = colour;
    spec.hSampling = h;
    spec.vSampling = v;
    return spec;
}

// File access checked as an ordinary user for this thread, also when the
// tests run as root, so that permissions deny what they say they deny.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() { ::setfsuid(65534); }
    ~AsOrdinaryUser() { ::setfsuid(::getuid()); }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
};

}  // namespace testing
