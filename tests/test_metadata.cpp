#include "platform/codec/jpeg_decoder.h"
#include "platform/codec/tiff_encoder.h"
#include "support/jpeg_fixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Camera metadata as a photo carries it, written onto a JPEG with exiv2.
void AddCameraMetadata(const QString& jpegPath) {
    auto image = Exiv2::ImageFactory::open(jpegPath.toStdString());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Orvandel Test Camera";
    exif["Exif.Image.Model"] = "TC-1";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:07:14 18:30:05";
    exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 250);
    exif["Exif.Photo.LensModel"] = "35mm f/2";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    latitude.read("48/1 51/1 2414/100");
    exif["Exif.GPSInfo.GPSLatitude"] = latitude;
    exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
    Exiv2::ExifThumb(exif).setJpegThumbnail(
        reinterpret_cast<const Exiv2::byte*>(testing::MakeJpeg({}).constData()),
        static_cast<long>(testing::MakeJpeg({}).size()));
    image->xmpData()["Xmp.dc.subject"] = "lake";
    image->iptcData()["Iptc.Application2.Keywords"] = "sunset";
    image->writeMetadata();
}

std::string Value(const Exiv2::ExifData& exif, const char* key) {
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? std::string("<none>") : found->toString();
}

// A rational value's numbers, as the reader computes them.
std::vector<double> Numbers(const Exiv2::ExifData& exif, const char* key) {
    std::vector<double> numbers;
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    for (long i = 0; found != exif.end() && i < found->count(); ++i) {
        numbers.push_back(std::round(found->toFloat(i) * 1e4) / 1e4);  // stored as float
    }
    return numbers;
}

bool SamePixels(const QString& jpegPath, const QString& tiffPath) {
    const QByteArray tiff = testing::ReadFile(tiffPath);
    const platform::codec::Picture picture =
        platform::codec::DecodeTiff({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                                     static_cast<std::size_t>(tiff.size())});
    return std::ranges::equal(picture.pixels,
                              testing::DecodeWithLibjpeg(testing::ReadFile(jpegPath)).pixels);
}

}  // namespace

class MetadataTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        jpeg_ = dir_->filePath(QStringLiteral("photo.jpg"));
        tiff_ = dir_->filePath(QStringLiteral("photo.tiff"));
    }

    void camera_metadata_is_carried_over() {
        testing::JpegSpec spec;
        spec.width = 64;
        spec.height = 48;
        QVERIFY(testing::WriteFile(jpeg_, testing::MakeJpeg(spec)));
        AddCameraMetadata(jpeg_);
        platform::codec::WriteTiffFile(platform::codec::DecodeJpegFile(jpeg_), tiff_);

        auto image = Exiv2::ImageFactory::open(tiff_.toStdString());
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        QCOMPARE(Value(exif, "Exif.Image.Make"), std::string("Orvandel Test Camera"));
        QCOMPARE(Value(exif, "Exif.Image.Model"), std::string("TC-1"));
        QCOMPARE(Value(exif, "Exif.Photo.DateTimeOriginal"), std::string("2024:07:14 18:30:05"));
        QCOMPARE(Numbers(exif, "Exif.Photo.ExposureTime"), std::vector<double>({0.004}));
        QCOMPARE(Value(exif, "Exif.Photo.LensModel"), std::string("35mm f/2"));
        QCOMPARE(Numbers(exif, "Exif.GPSInfo.GPSLatitude"), std::vector<double>({48, 51, 24.14}));
        QCOMPARE(Value(exif, "Exif.GPSInfo.GPSLatitudeRef"), std::string("N"));
        QCOMPARE(Value(exif, "Exif.Photo.PixelXDimension"),
                 std::string("<none>"));  // the TIFF's own
        QCOMPARE(Value(exif, "Exif.Image.ImageWidth"), std::string("64"));
        QCOMPARE(Value(exif, "Exif.Image.Compression"), std::string("5"));  // LZW, the TIFF's own
        QVERIFY(std::none_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) {
            return d.groupName() == "Thumbnail";
        }));
        QCOMPARE(image->xmpData()["Xmp.dc.subject"].toString(), std::string("lake"));
        QCOMPARE(image->iptcData()["Iptc.Application2.Keywords"].toString(), std::string("sunset"));
        QVERIFY(SamePixels(jpeg_, tiff_));
    }

    void broken_or_missing_metadata_never_fails_data() {
        QTest::addColumn<QByteArray>("exif");
        QTest::newRow("no_metadata") << QByteArray();
        QTest::newRow("truncated_exif") << QByteArray("Exif\0\0II*\0\x08\0\0\0\x05\0\x0f\x01", 18);
        QTest::newRow("exif_pointing_nowhere") << QByteArray("Exif\0\0MM\0*\xff\xff\xff\xf0", 14);
    }

    void broken_or_missing_metadata_never_fails() {
        QFETCH(QByteArray, exif);
        testing::JpegSpec spec;
        spec.exif = exif;
        QVERIFY(testing::WriteFile(jpeg_, testing::MakeJpeg(spec)));
        platform::codec::WriteTiffFile(platform::codec::DecodeJpegFile(jpeg_), tiff_);
        QVERIFY(SamePixels(jpeg_, tiff_));
        auto image = Exiv2::ImageFactory::open(tiff_.toStdString());
        image->readMetadata();
        QCOMPARE(Value(image->exifData(), "Exif.Photo.DateTimeOriginal"), std::string("<none>"));
        QCOMPARE(Value(image->exifData(), "Exif.Image.Make"), std::string("<none>"));
        QVERIFY(image->xmpData().empty());
        QVERIFY(image->iptcData().empty());
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString jpeg_;
    QString tiff_;
};

QTEST_GUILESS_MAIN(MetadataTest)
#include "test_metadata.moc"
