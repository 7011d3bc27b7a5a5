/*
 * Drives engine::ConversionRun through one table-driven Qt test. Each data row gives a JPEG, what
 * already sits at the target path, whether existing output is kept, and the expected outcome kind,
 * error number, failing side, reason and warning. The test writes the JPEG into a temporary
 * folder, may make a complete TIFF with a first conversion, then runs the conversion under test
 * and checks the returned Outcome field by field. Where a TIFF is expected, its decoded pixels
 * must equal what libjpeg decodes from the source; otherwise the target must be unchanged or
 * absent.
 */
#include "engine/conversion.h"
#include "engine/tiff_decoder.h"
#include "engine/tiff_encoder.h"
#include "platform/runtime_error.h"
#include "support/jpeg_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <vector>

namespace {

using engine::FailedFile;
using engine::OutcomeKind;

// The pixels a TIFF file holds.
std::vector<std::uint8_t> TiffPixels(const QString& path) {
    // The whole file is read at once and handed to DecodeTiff as a pointer plus byte count, so the
    // decoder sees exactly the bytes on disk.
    const QByteArray bytes = testing::ReadFile(path);
    const auto pixels =
        engine::DecodeTiff({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            static_cast<std::size_t>(bytes.size())})
            .pixels;
    return {pixels.begin(), pixels.end()};
}

// What is at the job's target before it is converted.
enum class AtTarget { nothing, completeTiff, noFolder };

}  // namespace

// Registering these types with Qt's meta-type system lets them serve as QTest::addColumn column
// types and be read back with QFETCH.
Q_DECLARE_METATYPE(OutcomeKind)
Q_DECLARE_METATYPE(FailedFile)
Q_DECLARE_METATYPE(AtTarget)

class EngineTest : public QObject {
    Q_OBJECT

private slots:
    // Each row is one scenario for a_job_ends_in_its_outcome; an empty pixelsOf means this run
    // must write no TIFF.
    void a_job_ends_in_its_outcome_data() {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<AtTarget>("atTarget");
        QTest::addColumn<bool>("keepExisting");
        QTest::addColumn<OutcomeKind>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<FailedFile>("about");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("warning");
        // The JPEG whose pixels the TIFF holds, when one is written.
        QTest::addColumn<QByteArray>("pixelsOf");

        using namespace platform::error_number;
        // good uses the fixture's default spec; big is 600 by 400, so cutting it still leaves a
        // valid start with image data missing.
        const QByteArray good = testing::MakeJpeg({});
        testing::JpegSpec large;
        large.width = 600;
        large.height = 400;
        const QByteArray big = testing::MakeJpeg(large);
        QTest::newRow("good_jpeg_converted")
            << good << AtTarget::nothing << false << OutcomeKind::converted << 0
            << FailedFile::source << QString() << QString() << good;
        // Keeping big.size() * 3 / 5 bytes (1000 bytes would leave 600) cuts into the image data,
        // so the decoder reports a premature end and the run fails with kInvalidPicture.
        QTest::newRow("cut_short_jpeg_failed")
            << big.left(big.size() * 3 / 5) << AtTarget::nothing << false << OutcomeKind::failed
            << kInvalidPicture << FailedFile::source
            << QStringLiteral("Invalid picture: the file is cut short (Premature end of JPEG file)")
            << QString() << QByteArray();
        // With keepExisting true and a complete TIFF already present, the run skips, and the test
        // later checks that the target's bytes did not change.
        QTest::newRow("complete_tiff_kept_skipped")
            << good << AtTarget::completeTiff << true << OutcomeKind::skipped << 0
            << FailedFile::source << QString() << QString() << QByteArray();
        // Sixteen zero bytes go in before the marker the row name calls the end of image;
        // conversion still succeeds, but the first warning must carry the extraneous-bytes
        // message.
        QTest::newRow("stray_bytes_before_eoi_converted_with_warning")
            << testing::WithBytesBeforeMarkers(good, 0xD9, 0xD9, QByteArray(16, '\0'))
            << AtTarget::nothing << false << OutcomeKind::converted << 0 << FailedFile::source
            << QString() << QStringLiteral("extraneous bytes before marker 0xd9") << good;
        // The target lies in a subfolder named gone that the test never creates, so the failure is
        // blamed on the target file with kPathNotFound.
        QTest::newRow("missing_target_folder_failed")
            << good << AtTarget::noFolder << false << OutcomeKind::failed << kPathNotFound
            << FailedFile::target << QStringLiteral("Path not found: No such file or directory")
            << QString() << QByteArray();
    }

    void a_job_ends_in_its_outcome() {
        QFETCH(QByteArray, jpeg);
        QFETCH(AtTarget, atTarget);
        QFETCH(bool, keepExisting);
        QFETCH(OutcomeKind, kind);
        QFETCH(int, number);
        QFETCH(FailedFile, about);
        QFETCH(QString, reason);
        QFETCH(QString, warning);
        QFETCH(QByteArray, pixelsOf);
        // Each row gets its own temporary folder, removed when dir leaves scope, so no row sees
        // another's files.
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());

        const QString source = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(testing::WriteFile(source, jpeg));
        const QString target =
            dir.filePath(atTarget == AtTarget::noFolder ? QStringLiteral("gone/photo.tiff")
                                                        : QStringLiteral("photo.tiff"));
        QByteArray before;
        // A first run with default settings makes the complete TIFF; its bytes are saved to prove
        // the second run leaves them untouched.
        if (atTarget == AtTarget::completeTiff) {
            QVERIFY(engine::ConversionRun().convert({source, target}).converted());
            before = testing::ReadFile(target);
            QVERIFY(!before.isEmpty());
        }

        // Only the completeTiff row sets keepExisting, which is passed to the run's constructor.
        engine::ConversionRun run(keepExisting);
        const engine::Outcome outcome = run.convert({source, target});

        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.source, source);
        QCOMPARE(outcome.target, target);
        QCOMPARE(outcome.number, number);
        if (outcome.failed()) {
            QCOMPARE(outcome.about, about);
            QCOMPARE(outcome.reason, reason);
            // Failure reason and detail may not contain the temporary folder's path, so the
            // path-not-found message must be stated without it.
            QVERIFY2(!outcome.reason.contains(dir.path()), qPrintable(outcome.reason));
            QVERIFY2(!outcome.detail.contains(dir.path()), qPrintable(outcome.detail));
        } else {
            QVERIFY(outcome.reason.isEmpty());
        }
        // An empty expected warning means no warning at all; since QString::contains is true for
        // an empty string, the next check only constrains rows that expect text.
        QCOMPARE(outcome.warnings.any(), !warning.isEmpty());
        QVERIFY2(QString::fromStdString(outcome.warnings.first).contains(warning),
                 outcome.warnings.first.c_str());

        // Three endings: a TIFF whose pixels match the source, an earlier TIFF left byte for byte
        // as it was, or no file at the target.
        if (!pixelsOf.isEmpty()) {
            QVERIFY(outcome.picture);
            QCOMPARE(TiffPixels(target), testing::DecodeWithLibjpeg(pixelsOf).pixels);
        } else if (atTarget == AtTarget::completeTiff) {
            QCOMPARE(testing::ReadFile(target), before);
        } else {
            QVERIFY(!QFile::exists(target));
        }
    }
};

QTEST_GUILESS_MAIN(EngineTest)
#include "test_engine.moc"
