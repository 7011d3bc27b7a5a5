/*
 * Carries a JPEG's camera metadata into a TIFF written with libtiff. CameraTags parses the EXIF,
 * XMP and Photoshop IPTC blocks with Exiv2 once, on construction, and keeps only the EXIF tags
 * IsCarriedOver accepts, sorted into first-directory, EXIF and GPS lists. The writer calls
 * setInFirstDirectory while the first directory is still open, and writeDirectories after it is
 * written. writeDirectories writes the EXIF and GPS directories, returns to the first directory
 * and rewrites it with their offsets. SetExifValue turns each Exiv2 value into the argument form
 * that libtiff's field definition expects.
 */
#include "platform/codec/metadata_writer.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform::codec {

namespace {

// Of the first directory's EXIF tags, those that describe the photo rather
// than the file: the TIFF states its own layout, and the orientation,
// resolution and profile were checked and written already.
constexpr std::array<std::string_view, 10> kDescriptiveImageTags = {
    "ImageDescription", "Make",         "Model",     "Software",     "DateTime",
    "Artist",           "HostComputer", "Copyright", "DocumentName", "PageName",
};

bool IsCarriedOver(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    const std::string name = datum.tagName();
    if (group == "Image") {
        return std::find(kDescriptiveImageTags.begin(), kDescriptiveImageTags.end(), name) !=
               kDescriptiveImageTags.end();
    }
    if (group == "Photo") {
        // The first three describe the JPEG's compressed data and its pixel
        // size, which the TIFF states for itself; libtiff 4.5 expects
        // GainControl with another type than EXIF gives it.
        return name != "ComponentsConfiguration" && name != "CompressedBitsPerPixel" &&
               name != "PixelXDimension" && name != "PixelYDimension" && name != "GainControl";
    }
    return group == "GPSInfo";  // the thumbnail and everything else stays behind
}

// A rational with a nonzero denominator is divided out, so 1/250 gives 0.004. With a zero
// denominator, the value's own float reading is used instead of dividing by zero.
double AsDouble(const Exiv2::Value& value, long n) {
    const Exiv2::Rational r = value.toRational(n);
    return r.second != 0 ? static_cast<double>(r.first) / r.second : value.toFloat(n);
}

// Sets one EXIF value on the current directory in the form libtiff keeps for
// that tag; a tag libtiff does not know is left out.
bool SetExifValue(TIFF* tif, const Exiv2::Exifdatum& datum) {
    // TIFF_ANY finds the tag whatever type libtiff defines it with, so the current directory's
    // field table decides how the value is passed.
    const auto tag = static_cast<std::uint32_t>(datum.tag());
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    const long count = datum.count();
    if (field == nullptr || count <= 0) {
        return false;
    }
    const Exiv2::Value& value = datum.value();
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII) {
        return TIFFSetField(tif, tag, value.toString().c_str()) == 1;
    }
    if (type == TIFF_RATIONAL) {
        for (long i = 0; i < count; ++i) {
            if (AsDouble(value, i) < 0) {
                return false;  // a negative number where the tag allows none: left out
            }
        }
    }
    // The buffer holds count elements of the size libtiff takes the tag's values in, not of EXIF's
    // own type. For example, three SHORT values give a 6-byte buffer.
    const int size = TIFFFieldSetGetSize(field);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(size) *
                                      static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i) {
        unsigned char* at =
            buffer.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
        const bool real = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
                          type == TIFF_DOUBLE;
        // Reals are stored as float or double according to that size. Integers are truncated to 1,
        // 2 or 4 bytes, and any other size gives up.
        if (real && size == 4) {
            const auto v = static_cast<float>(AsDouble(value, i));
            std::memcpy(at, &v, 4);
        } else if (real && size == 8) {
            const double v = AsDouble(value, i);
            std::memcpy(at, &v, 8);
        } else if (size == 1) {
            *at = static_cast<unsigned char>(value.toLong(i));
        } else if (size == 2) {
            const auto v = static_cast<std::uint16_t>(value.toLong(i));
            std::memcpy(at, &v, 2);
        } else if (size == 4) {
            const auto v = static_cast<std::uint32_t>(value.toLong(i));
            std::memcpy(at, &v, 4);
        } else {
            return false;
        }
    }
    // Tags that pass a count take it before the pointer, as a 32-bit or an int value depending on
    // how libtiff reads that count.
    if (TIFFFieldPassCount(field) != 0) {
        if (TIFFFieldSetGetCountSize(field) == 4) {
            return TIFFSetField(tif, tag, static_cast<std::uint32_t>(count), buffer.data()) == 1;
        }
        return TIFFSetField(tif, tag, static_cast<int>(count), buffer.data()) == 1;
    }
    // A single value goes as a variadic argument. 1- and 2-byte integers go as int and reals as
    // double, because varargs promote the smaller types; other values go as a 32-bit integer. For
    // example, a single rational 1/250 is passed as the double 0.004.
    if (TIFFFieldWriteCount(field) == 1 && count == 1) {
        if (size == 1 || size == 2) {
            return TIFFSetField(tif, tag, static_cast<int>(value.toLong(0))) == 1;
        }
        if (type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT ||
            type == TIFF_DOUBLE) {
            return TIFFSetField(tif, tag, AsDouble(value, 0)) == 1;
        }
        return TIFFSetField(tif, tag, static_cast<std::uint32_t>(value.toLong(0))) == 1;
    }
    // A fixed-count array takes the pointer alone, and only when the EXIF count matches. Any other
    // count is left out.
    if (TIFFFieldWriteCount(field) == count) {
        return TIFFSetField(tif, tag, buffer.data()) == 1;
    }
    return false;
}

}  // namespace

// Holds what the constructor kept: the EXIF tags by directory, the XMP packet verbatim and the raw
// IPTC record bytes. An empty member means nothing of that kind is written.
struct CameraTags::Parsed {
    std::vector<Exiv2::Exifdatum> image;
    std::vector<Exiv2::Exifdatum> photo;
    std::vector<Exiv2::Exifdatum> gps;
    std::string xmp;
    std::vector<std::uint8_t> iptc;
};

// Mutes Exiv2's log and initialises its XMP parser. call_once runs this a single time even when
// several threads build CameraTags at once.
void PrepareMetadataWriting() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// parsed_ is allocated even for a picture without camera metadata, so the writing methods can read
// its empty lists without a null check.
CameraTags::CameraTags(const Picture& picture) : parsed_(std::make_unique<Parsed>()) {
    const CameraMetadata& camera = picture.camera;
    if (camera.empty()) {
        return;
    }
    PrepareMetadataWriting();
    if (!camera.exif.empty()) {
        try {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, camera.exif.data(),
                                      static_cast<uint32_t>(camera.exif.size()));
            for (const Exiv2::Exifdatum& datum : exif) {
                if (!IsCarriedOver(datum)) {
                    continue;
                }
                // IsCarriedOver only lets Image, Photo and GPSInfo through, so the last branch
                // receives only GPS tags.
                const std::string group = datum.groupName();
                (group == "Image"   ? parsed_->image
                 : group == "Photo" ? parsed_->photo
                                    : parsed_->gps)
                    .push_back(datum);
            }
        } catch (...) {
            *parsed_ = Parsed{};  // an EXIF block that cannot be read is left out
        }
    }
    if (!camera.xmp.empty()) {
        try {
            Exiv2::XmpData xmp;
            // The packet is kept as given, and only when Exiv2 can parse it; a failure or
            // exception leaves it out.
            if (Exiv2::XmpParser::decode(xmp, camera.xmp) == 0) {
                parsed_->xmp = camera.xmp;
            }
        } catch (...) {
        }
    }
    if (!camera.photoshop.empty()) {
        try {
            const Exiv2::byte* record = nullptr;
            uint32_t headerSize = 0;
            uint32_t dataSize = 0;
            Exiv2::IptcData iptc;
            // Keeps only the IPTC data after the resource header, and only when that data decodes
            // to at least one dataset.
            if (Exiv2::Photoshop::locateIptcIrb(camera.photoshop.data(),
                                                static_cast<long>(camera.photoshop.size()), &record,
                                                &headerSize, &dataSize) == 0 &&
                Exiv2::IptcParser::decode(iptc, record + headerSize, dataSize) == 0 &&
                !iptc.empty()) {
                parsed_->iptc.assign(record + headerSize, record + headerSize + dataSize);
            }
        } catch (...) {
        }
    }
}

CameraTags::~CameraTags() = default;

// Runs before the first directory is written. The EXIF and GPS pointers are set to 0 here so the
// directory is written with those entries, and writeDirectories puts the real offsets in later.
void CameraTags::setInFirstDirectory(TIFF* tif) const {
    for (const Exiv2::Exifdatum& datum : parsed_->image) {
        SetExifValue(tif, datum);
    }
    if (!parsed_->xmp.empty()) {
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(parsed_->xmp.size()),
                     parsed_->xmp.data());
    }
    if (!parsed_->iptc.empty()) {
        // libtiff counts this tag's data in bytes or in 32-bit words, by version.
        const TIFFField* field = TIFFFindField(tif, TIFFTAG_RICHTIFFIPTC, TIFF_ANY);
        if (field != nullptr && TIFFFieldSetGetSize(field) == 4) {
            // Rounds up to whole words and pads with zeros: 10 bytes become 3 words whose last two
            // bytes are zero.
            std::vector<std::uint32_t> words((parsed_->iptc.size() + 3) / 4, 0);
            std::memcpy(words.data(), parsed_->iptc.data(), parsed_->iptc.size());
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(words.size()),
                         words.data());
        } else if (field != nullptr) {
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC,
                         static_cast<std::uint32_t>(parsed_->iptc.size()), parsed_->iptc.data());
        }
    }
    if (!parsed_->photo.empty()) {
        TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t{0});
    }
    if (!parsed_->gps.empty()) {
        TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t{0});
    }
}

// Needs the first directory already written. Each custom directory is written and its offset
// recorded; TIFFCreateEXIFDirectory and TIFFCreateGPSDirectory return 0 on success. A failure in
// the EXIF directory skips the GPS one.
bool CameraTags::writeDirectories(TIFF* tif) const {
    if (parsed_->photo.empty() && parsed_->gps.empty()) {
        return true;
    }
    std::uint64_t exifOffset = 0;
    std::uint64_t gpsOffset = 0;
    bool ok = true;
    if (!parsed_->photo.empty()) {
        ok = TIFFCreateEXIFDirectory(tif) == 0;
        for (const Exiv2::Exifdatum& datum : parsed_->photo) {
            SetExifValue(tif, datum);
        }
        ok = ok && TIFFWriteCustomDirectory(tif, &exifOffset) == 1;
        TIFFFreeDirectory(tif);  // libtiff 4.5 would keep this directory's values for good
    }
    if (ok && !parsed_->gps.empty()) {
        ok = TIFFCreateGPSDirectory(tif) == 0;
        for (const Exiv2::Exifdatum& datum : parsed_->gps) {
            SetExifValue(tif, datum);
        }
        ok = ok && TIFFWriteCustomDirectory(tif, &gpsOffset) == 1;
        TIFFFreeDirectory(tif);
    }
    // Reloads the first directory so its pointer tags can take the recorded offsets.
    if (TIFFSetDirectory(tif, 0) != 1) {
        return false;
    }
    // A failed write or a zero offset removes the pointer tag instead of leaving the 0
    // placeholder. If the EXIF write fails, ok stays false, so both pointers are removed and the
    // method returns false after rewriting.
    if (!parsed_->photo.empty()) {
        ok&& exifOffset != 0 ? TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset)
                             : TIFFUnsetField(tif, TIFFTAG_EXIFIFD);
    }
    if (!parsed_->gps.empty()) {
        ok&& gpsOffset != 0 ? TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset)
                            : TIFFUnsetField(tif, TIFFTAG_GPSIFD);
    }
    return TIFFRewriteDirectory(tif) == 1 && ok;
}

}  // namespace platform::codec
