/*
 * Converts JPEG files to TIFF with the program's loader and saver, then runs the external
 * checkit_tiff against the project's profile, and requires an exit status of zero. The inputs are
 * the shipped sample JPEGs plus fixtures from testing::MakeJpeg. The fixtures cover a density that
 * is only an aspect ratio, no JFIF segment, YCCK with a CMYK profile, and EXIF with GPS and
 * orientation. A libtiff-written TIFF without resolution checks that the profile refuses it. Every
 * test is skipped when the checker cannot be found.
 */
#include "convert/output_path.h"
#include "convert/save_as_any.h"
#include "support/jpeg_fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <cstring>
#include <memory>
#include <vector>

using testing::FixtureColour;
using testing::JpegSpec;

namespace {

// The project's own profile for checkit_tiff: what TIFF 6.0 allows and what
// the program writes.
const QString kProfile = QStringLiteral(ORVANDEL_TIFF_PROFILE);

// A profile header of the given colour space, of ICC version 2.1.
QByteArray IccProfile(const char colourSpace[4]) {
    // Bytes 8 and 9 of an ICC header hold the profile version, so 2 and 0x10 set it to 2.1.
    QByteArray profile = testing::IccProfile(colourSpace);
    profile[8] = 2;
    profile[9] = 0x10;
    return profile;
}

testing::TiffField Ascii(std::uint16_t tag, const char* text) {
    // The length counts the terminating NUL, as the ASCII field type (2) requires.
    const QByteArray value(text, static_cast<qsizetype>(std::strlen(text)) + 1);
    return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
}

// Type 5 is RATIONAL, and the count is the number of pairs: {300, 1} gives a count of 1, and three
// pairs give 3. Each number takes four bytes.
testing::TiffField Rational(std::uint16_t tag, const std::vector<std::uint32_t>& numbers) {
    return {tag, 5, static_cast<std::uint32_t>(numbers.size() / 2),
            testing::TiffNumbers(numbers, 4)};
}

// Type 3 is SHORT. The zero pads the value to four bytes, the size of an entry's value field.
testing::TiffField Short(std::uint16_t tag, std::uint16_t value) {
    return {tag, 3, 1, testing::TiffNumbers({value, 0}, 2)};
}

// A camera's photo: descriptive tags, orientation and resolution in the first
// directory, exposure in the EXIF directory, a position in the GPS directory.
QByteArray CameraExif() {
    testing::ExifTree tree;
    tree.first = {Ascii(0x010F, "Orvandel"),           Ascii(0x0110, "TC-1"),      Short(0x0112, 6),
                  Rational(0x011A, {300, 1}),          Rational(0x011B, {300, 1}), Short(0x0128, 2),
                  Ascii(0x0132, "2024:07:14 18:30:05")};
    tree.exif = {Rational(0x829A, {1, 250}), Rational(0x829D, {28, 10})};
    // Latitude and longitude each take three pairs (degrees, minutes, seconds), so their count is
    // 3.
    tree.gps = {Ascii(0x0001, "N"), Rational(0x0002, {48, 1, 51, 1, 2414, 100}), Ascii(0x0003, "E"),
                Rational(0x0004, {2, 1, 17, 1, 4000, 100})};
    return testing::ExifBlock(tree);
}

// Lets unique_ptr close the file with TIFFClose.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// A TIFF that TIFF 6.0 refuses: it has no resolution.
bool WriteTiffWithoutResolution(const QString& path) {
    // A null handle from TIFFOpen makes the function return false. The && chain stops at the first
    // failing call, and TIFFClose runs when the handle leaves scope.
    const std::unique_ptr<TIFF, TiffCloser> tiff(
        TIFFOpen(QFile::encodeName(path).constData(), "w"));
    // A single row of 8 RGB pixels, each sample 0x80.
    std::vector<std::uint8_t> row(8 * 3, 0x80);
    return tiff && TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, 8) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, 1) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
           TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 1) == 1 &&
           TIFFWriteScanline(tiff.get(), row.data(), 0, 0) == 1;
}

}  // namespace

class TiffConformanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Searches the directories in PATH.
        checkit_ = QStandardPaths::findExecutable(QStringLiteral("checkit_tiff"));
        if (checkit_.isEmpty()) {
            // Skipping in initTestCase skips every test of the class.
            QSKIP("checkit_tiff is not installed (Debian package checkit-tiff)");
        }
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void converted_files_are_valid_tiff_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("jpeg");  // made here when no source is given
        const QDir samples(QStringLiteral(ORVANDEL_RESOURCES "/program/Samples"));
        const QStringList names = samples.entryList({QStringLiteral("*.jpg")}, QDir::Files);
        // Fails when no sample JPEG is shipped, so the sample rows cannot silently vanish.
        QVERIFY(!names.isEmpty());
        for (const QString& name : names) {
            QTest::newRow(qPrintable(QStringLiteral("sample ") + name))
                << samples.filePath(name) << QByteArray();
        }
        JpegSpec spec;
        spec.densityUnit = 0;  // an aspect ratio only
        spec.xDensity = spec.yDensity = 1;
        QTest::newRow("rgb_aspect_ratio_only") << QString() << testing::MakeJpeg(spec);
        // The spec is reset between rows, so no field carries over into the next fixture.
        spec = {};
        spec.colour = FixtureColour::Gray;
        spec.hSampling = spec.vSampling = 1;
        spec.jfif = false;  // no resolution at all
        QTest::newRow("grey_without_resolution") << QString() << testing::MakeJpeg(spec);
        spec = {};
        spec.colour = FixtureColour::Ycck;
        spec.hSampling = spec.vSampling = 1;
        // Unit 2 is dots per centimetre, so 118 per cm comes to about 300 dpi.
        spec.densityUnit = 2;
        spec.xDensity = spec.yDensity = 118;
        spec.icc = IccProfile("CMYK");
        QTest::newRow("cmyk_with_profile") << QString() << testing::MakeJpeg(spec);
        spec = {};
        spec.jfif = false;
        spec.exif = CameraExif();
        spec.icc = IccProfile("RGB ");
        QTest::newRow("camera_exif_gps_orientation") << QString() << testing::MakeJpeg(spec);
    }

    // The files the run writes, read by an archive's conformance checker.
    void converted_files_are_valid_tiff() {
        QFETCH(QString, source);
        QFETCH(QByteArray, jpeg);
        // Fixture rows are written to disk first, because conversion starts from a file path.
        if (source.isEmpty()) {
            source = dir_->filePath(QStringLiteral("fixture.jpg"));
            QVERIFY(testing::WriteFile(source, jpeg));
        }
        const QString target = dir_->filePath(QStringLiteral("out.tiff"));
        // Loads the source the way the converter does for a TIFF target at this path.
        const engine::Picture picture = convert::LoadBitmapFor(source, convert::kTiffMime, target);
        QVERIFY(convert::SaveBitmapAs(&picture, target, convert::kTiffMime));
        const auto [status, report] = check(target);
        QVERIFY2(status == 0, qPrintable(report));
    }

    // The profile is no blank cheque: it refuses what TIFF 6.0 refuses.
    void a_tiff_without_resolution_is_refused() {
        const QString path = dir_->filePath(QStringLiteral("bare.tiff"));
        QVERIFY(WriteTiffWithoutResolution(path));
        const auto [status, report] = check(path);
        // Exit status 1 with a report on tag 282 (XResolution).
        QCOMPARE(status, 1);
        QVERIFY2(report.contains(QStringLiteral("tag 282")), qPrintable(report));
    }

private:
    // checkit_tiff's exit status and the lines of what it found wrong.
    std::pair<int, QString> check(const QString& tiff) const {
        QProcess process;
        // Merging the channels lets the problem lines be found in either output stream.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(checkit_, {QStringLiteral("-q"), kProfile, tiff});
        // A run that takes longer than 60 seconds, or that crashes, gives -1.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            return {-1, QStringLiteral("checkit_tiff did not finish")};
        }
        QStringList problems;
        // Only lines that start with "(EE)" or "(HE)" go into the report.
        for (const QString& line : QString::fromLocal8Bit(process.readAll()).split('\n')) {
            if (line.startsWith(QStringLiteral("(EE)")) ||
                line.startsWith(QStringLiteral("(HE)"))) {
                problems << line;
            }
        }
        return {process.exitCode(), problems.join('\n')};
    }

    QString checkit_;
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(TiffConformanceTest)
#include "test_tiff_conformance.moc"
