#include "platform/codec/codec_startup.h"
#include "platform/codec/jpeg_decoder.h"
#include "platform/codec/tiff_encoder.h"
#include "platform/runtime_error.h"

#include <QTest>

using platform::codec::ColourModel;
using platform::codec::Picture;

namespace {

Picture Gradient(ColourModel model, int width, int height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.model = model;
    picture.channels = platform::codec::ChannelsOf(model);
    picture.pixels.resize(picture.rowBytes() * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        picture.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / picture.rowBytes() * 13) & 0xFF);
    }
    return picture;
}

}  // namespace

class CodecTest : public QObject {
    Q_OBJECT

  private slots:
    void startup_round_trip_succeeds() {
        platform::codec::LibraryCodecStartup codec;
        QVERIFY(codec.start());
        QVERIFY(codec.isStarted());
        codec.shutdown();
        QVERIFY(!codec.isStarted());
    }

    void tiff_keeps_every_pixel_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("rgb_several_strips") << static_cast<int>(ColourModel::Rgb) << 1000 << 300;
        QTest::newRow("gray_one_row") << static_cast<int>(ColourModel::Gray) << 17 << 1;
        QTest::newRow("cmyk_odd_size") << static_cast<int>(ColourModel::Cmyk) << 33 << 9;
    }

    void tiff_keeps_every_pixel() {
        QFETCH(int, model);
        QFETCH(int, width);
        QFETCH(int, height);
        const Picture source = Gradient(static_cast<ColourModel>(model), width, height);
        const Picture back = platform::codec::DecodeTiff(platform::codec::EncodeTiff(source));
        QCOMPARE(back.width, width);
        QCOMPARE(back.height, height);
        QCOMPARE(back.channels, source.channels);
        QCOMPARE(static_cast<int>(back.model), model);
        QVERIFY(back.pixels == source.pixels);
    }

    void jpeg_decodes_its_colour_model_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("rgb") << static_cast<int>(ColourModel::Rgb);
        QTest::newRow("gray") << static_cast<int>(ColourModel::Gray);
        QTest::newRow("cmyk") << static_cast<int>(ColourModel::Cmyk);
    }

    void jpeg_decodes_its_colour_model() {
        QFETCH(int, model);
        const Picture source = Gradient(static_cast<ColourModel>(model), 40, 24);
        const Picture decoded =
            platform::codec::DecodeJpeg(platform::codec::EncodeJpeg(source, 95));
        QCOMPARE(decoded.width, 40);
        QCOMPARE(decoded.height, 24);
        QCOMPARE(static_cast<int>(decoded.model), model);
        QCOMPARE(decoded.pixels.size(), source.pixels.size());
    }

    void not_a_jpeg_is_an_invalid_picture_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("png_signature") << QByteArray("\x89PNG\r\n\x1a\n....");
        QTest::newRow("jpeg_signature_then_nothing") << QByteArray("\xff\xd8\xff\xe0\x00");
    }

    void not_a_jpeg_is_an_invalid_picture() {
        QFETCH(QByteArray, bytes);
        try {
            platform::codec::DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                         static_cast<std::size_t>(bytes.size())});
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kInvalidPicture);
        }
    }
};

QTEST_GUILESS_MAIN(CodecTest)
#include "test_codec.moc"
