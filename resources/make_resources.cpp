// Draws the program's own files: the sample photos, the hand cursor, the drag
// pointer and the icon. Run by `make resources`; the results are kept in
// resources/program and resources/icons.
//
//   make_resources OUTDIR
#include "app/appearance.h"
#include "support/jpeg_fixtures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

using testing::FixtureColour;
using testing::JpegSpec;

namespace {

// A landscape at dusk: sky gradient, sun, hills, a lake with reflections.
QImage Landscape(int width, int height) {
    // RGB888 has no alpha channel, so every pixel is painted opaque, starting with the sky.
    QImage image(width, height, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient ends at 60% of the height, and fillRect pads the rest with its last colour; the
    // hills and the lake cover that part.
    QLinearGradient sky(0, 0, 0, height * 0.6);
    sky.setColorAt(0, QColor(0x1b, 0x2a, 0x6b));
    sky.setColorAt(0.55, QColor(0xd9, 0x5d, 0x8c));
    sky.setColorAt(1, QColor(0xff, 0xb3, 0x47));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(width * 0.68, height * 0.45, height * 0.16);
    sun.setColorAt(0, QColor(0xff, 0xf4, 0xc2));
    sun.setColorAt(0.6, QColor(0xff, 0xc8, 0x3d));
    // The outer colour has an alpha of 0, so the sun fades into the sky instead of ending at a
    // hard edge.
    sun.setColorAt(1, QColor(0xff, 0x9a, 0x3d, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(width * 0.68, height * 0.45), height * 0.16, height * 0.16);
    const QColor hills[] = {QColor(0x5b, 0x3a, 0x7a), QColor(0x2f, 0x5d, 0x50),
                            QColor(0x1f, 0x3d, 0x2c)};
    // Each later layer lies lower (its base at 0.5, 0.58 and 0.66 of the height) and is darker,
    // and it is painted over the one before. At x 0 the first ridge is at half the height, because
    // its sine term is 0 there.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath ridge;
        ridge.moveTo(0, height);
        // The ridge is sampled every 8 pixels; the closing lineTo to the bottom right corner
        // finishes the shape when the width is not a multiple of 8.
        for (int x = 0; x <= width; x += 8) {
            const double y = height * (0.5 + 0.08 * layer) +
                             std::sin(x * (0.006 + 0.004 * layer) + layer) * height * 0.05;
            ridge.lineTo(x, y);
        }
        ridge.lineTo(width, height);
        p.setBrush(hills[layer]);
        p.drawPath(ridge);
    }
    QLinearGradient lake(0, height * 0.78, 0, height);
    lake.setColorAt(0, QColor(0x3d, 0x6f, 0xb0));
    lake.setColorAt(1, QColor(0x12, 0x24, 0x4a));
    p.setBrush(lake);
    p.drawRect(QRectF(0, height * 0.78, width, height * 0.22));
    // Nine half-transparent strokes (alpha 140) from 0.8 to 0.96 of the height, each 6 pixels
    // longer at both ends than the one above, draw the sun's reflection.
    p.setPen(QPen(QColor(0xff, 0xd8, 0x8a, 140), 2));
    for (int i = 0; i < 9; ++i) {
        const double y = height * (0.8 + i * 0.02);
        p.drawLine(QPointF(width * 0.6 - i * 6, y), QPointF(width * 0.76 + i * 6, y));
    }
    return image;
}

std::vector<std::uint8_t> Samples(const QImage& image, int channels) {
    std::vector<std::uint8_t> pixels;
    // The pixels of every row, left to right and row by row, with 1, 3 or 4 bytes each, depending
    // on the channels asked for.
    pixels.reserve(static_cast<std::size_t>(image.width()) * image.height() * channels);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (channels == 1) {
                // qGray weighs the channels rather than averaging them.
                pixels.push_back(static_cast<std::uint8_t>(qGray(c.rgb())));
            } else if (channels == 3) {
                pixels.insert(pixels.end(), {static_cast<std::uint8_t>(c.red()),
                                             static_cast<std::uint8_t>(c.green()),
                                             static_cast<std::uint8_t>(c.blue())});
            } else {
                // Naive CMYK, stored inverted as Adobe's applications do.
                const int k = 255 - std::max({c.red(), c.green(), c.blue()});
                // A black pixel has k at 255, and the guard keeps the division from reaching zero.
                // A pure red pixel gives k 0, with inks 0, 255 and 255, and is stored as 255, 0,
                // 0, 255.
                const auto ink = [k](int v) {
                    return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k);
                };
                pixels.insert(pixels.end(), {static_cast<std::uint8_t>(255 - ink(c.red())),
                                             static_cast<std::uint8_t>(255 - ink(c.green())),
                                             static_cast<std::uint8_t>(255 - ink(c.blue())),
                                             static_cast<std::uint8_t>(255 - k)});
            }
        }
    }
    return pixels;
}

void AppendBig32(QByteArray& out, quint32 v) {
    // Most significant byte first: 0x01020304 is written as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.append(static_cast<char>((v >> shift) & 0xFF));
    }
}

void AppendS15Fixed16(QByteArray& out, double v) {
    // Sixteen bits of fraction: 1.0 becomes 0x00010000, and 0.9642 rounds to 63190.
    AppendBig32(out, static_cast<quint32>(std::lround(v * 65536)));
}

QByteArray XyzTag(double x, double y, double z) {
    // A four-letter type and four zero bytes head the three numbers, for 20 bytes in all.
    QByteArray tag("XYZ \0\0\0\0", 8);
    AppendS15Fixed16(tag, x);
    AppendS15Fixed16(tag, y);
    AppendS15Fixed16(tag, z);
    return tag;
}

// A small ICC v2 display profile of our own: sRGB's primaries adapted to D50,
// and a 2.2 gamma curve.
QByteArray DisplayProfile() {
    const QByteArray text = "Orvandel sample RGB";
    QByteArray desc("desc\0\0\0\0", 8);
    // The length counts the text's terminating zero byte.
    AppendBig32(desc, static_cast<quint32>(text.size() + 1));
    desc += text + QByteArray(1, '\0') + QByteArray(12 + 67, '\0');
    QByteArray curve("curv\0\0\0\0\0\0\0\x01\x02\x33\0\0", 16);
    QByteArray copyright =
        QByteArray("text\0\0\0\0", 8) + "No copyright, use freely" + QByteArray(1, '\0');
    const QList<std::pair<QByteArray, QByteArray>> tags = {
        {"desc", desc},
        {"wtpt", XyzTag(0.9642, 1.0, 0.8249)},
        {"rXYZ", XyzTag(0.4360, 0.2225, 0.0139)},
        {"gXYZ", XyzTag(0.3851, 0.7169, 0.0971)},
        {"bXYZ", XyzTag(0.1431, 0.0606, 0.7141)},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
        {"cprt", copyright},
    };
    QByteArray table;
    QByteArray data;
    // The tag data starts after the 128-byte header, the 4-byte count and 12 bytes a tag: 240 for
    // the nine tags here.
    const quint32 dataStart = 128 + 4 + 12 * static_cast<quint32>(tags.size());
    AppendBig32(table, static_cast<quint32>(tags.size()));
    for (const auto& [signature, body] : tags) {
        // Padding goes in before each body, so every tag starts on a multiple of 4. The size
        // recorded is the body's own size, without the padding.
        while (data.size() % 4 != 0) {
            data.append('\0');
        }
        table += signature;
        AppendBig32(table, dataStart + static_cast<quint32>(data.size()));
        AppendBig32(table, static_cast<quint32>(body.size()));
        data += body;
    }
    QByteArray header(128, '\0');
    QByteArray fields;
    // The first header field holds the length of the whole profile, header, table and data
    // together.
    AppendBig32(fields, static_cast<quint32>(128 + table.size() + data.size()));
    header.replace(0, 4, fields);
    header.replace(8, 4, QByteArray("\x02\x10\0\0", 4));  // version 2.1
    header.replace(12, 4, "mntr");
    header.replace(16, 4, "RGB ");
    header.replace(20, 4, "XYZ ");
    header.replace(36, 4, "acsp");
    QByteArray illuminant;
    AppendS15Fixed16(illuminant, 0.9642);
    AppendS15Fixed16(illuminant, 1.0);
    AppendS15Fixed16(illuminant, 0.8249);
    // The same white point as the wtpt tag.
    header.replace(68, 12, illuminant);
    return header + table + data;
}

bool WriteJpeg(const QString& path, JpegSpec spec, const QImage& picture) {
    // The picture decides the size, so callers leave the spec's width and height unset.
    spec.width = picture.width();
    spec.height = picture.height();
    // Gray gives 1 channel, CMYK gives 4, and any other colour gives 3.
    const int channels = spec.colour == FixtureColour::Gray   ? 1
                         : spec.colour == FixtureColour::Cmyk ? 4
                                                              : 3;
    // False when the file cannot be written.
    return testing::WriteFile(path, testing::MakeJpeg(spec, Samples(picture, channels)));
}

QImage HandCursor() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    // Must match the hot spot that main gives IconFile, (10, 1).
    hand.moveTo(10, 1);  // the tip of the pointing finger: the hot spot
    hand.cubicTo(12.5, 1, 13, 3, 13, 4);
    hand.lineTo(13, 13);
    hand.cubicTo(14, 11.5, 17, 11.5, 17, 14);
    hand.cubicTo(18, 12.5, 21, 12.5, 21, 15);
    hand.cubicTo(22, 13.5, 25, 14, 25, 16.5);
    hand.lineTo(25, 24);
    hand.cubicTo(25, 28, 22, 30, 19, 30);
    hand.lineTo(13, 30);
    hand.cubicTo(10, 30, 8, 28, 6, 25);
    hand.lineTo(2.5, 19);
    hand.cubicTo(1.5, 17, 4, 15.5, 5.5, 17);
    hand.lineTo(7, 19);
    hand.lineTo(7, 4);
    hand.cubicTo(7, 2, 8.5, 1, 10, 1);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    // Three short strokes at x 13, 17 and 21 draw creases between the bumps of the outline.
    p.drawLine(QPointF(13, 14), QPointF(13, 20));
    p.drawLine(QPointF(17, 14), QPointF(17, 20));
    p.drawLine(QPointF(21, 15), QPointF(21, 20));
    return image;
}

QImage DragPointer() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // The sheets are painted back to front: the grey ones go first and furthest to the lower
    // right, and the white sheet 0 ends on top.
    for (int sheet = 2; sheet >= 0; --sheet) {  // a small stack of pages
        p.setBrush(sheet == 0 ? QColor(Qt::white) : QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(12.5 + sheet * 2, 12.5 + sheet * 2, 14, 16));
    }
    // The arrow, tip at (1, 1), is painted last, over the pages; main gives this icon no hot spot.
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(11, 19);
    arrow.lineTo(8, 12);
    arrow.lineTo(13, 12);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return image;
}

}  // namespace

int main(int argc, char* argv[]) {
    // This must be set before the application starts, so the tool runs with no display. The
    // application itself is needed for painting text and for the icon's pixmaps.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // QGuiApplication has already taken its own options out of argc by now, so only the program's
    // name and OUTDIR should remain.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString program = out + QStringLiteral("/program");
    const QString samples = program + QStringLiteral("/Samples");
    // The old samples are removed first, so a renamed sample leaves no stale file; the icons
    // folder is not cleared.
    QDir(samples).removeRecursively();
    QDir().mkpath(samples);
    QDir().mkpath(out + QStringLiteral("/icons"));

    // Because of the && chain, nothing more is written once one write fails.
    bool ok = true;
    JpegSpec colourful;
    colourful.quality = 88;
    ok = ok && WriteJpeg(samples + QStringLiteral("/Dusk over the lake.jpg"), colourful,
                         Landscape(1024, 683));
    JpegSpec gray;
    gray.colour = FixtureColour::Gray;
    // One sample per pixel in each direction, with no subsampling.
    gray.hSampling = gray.vSampling = 1;
    ok = ok && WriteJpeg(samples + QStringLiteral("/Hills in grey.jpg"), gray, Landscape(800, 533));
    JpegSpec cmyk;
    cmyk.colour = FixtureColour::Cmyk;
    cmyk.hSampling = cmyk.vSampling = 1;
    cmyk.jfif = false;
    ok = ok &&
         WriteJpeg(samples + QStringLiteral("/Print proof CMYK.jpg"), cmyk, Landscape(600, 400));
    JpegSpec progressive;
    progressive.progressive = true;
    // Flipped left to right, so that this sample does not look like the first one.
    ok = ok && WriteJpeg(samples + QStringLiteral("/Progressive sunset.jpg"), progressive,
                         Landscape(960, 640).mirrored(true, false));
    JpegSpec oriented;
    oriented.icc = DisplayProfile();
    oriented.exif =
        testing::ExifBlock({{0x0112, 3, 6}, {0x011A, 5, 300}, {0x011B, 5, 300}, {0x0128, 3, 2}});
    oriented.densityUnit = 0;
    QTransform quarter;
    // The 480 × 720 picture is stored as 720 × 480.
    quarter.rotate(-90);  // stored on its side, as a camera held upright stores it
    ok = ok && WriteJpeg(samples + QStringLiteral("/Upright with profile.jpg"), oriented,
                         Landscape(480, 720).transformed(quarter));

    ok = ok && testing::WriteFile(program + QStringLiteral("/HAND-M.CUR"),
                                  testing::IconFile(HandCursor(), QPoint(10, 1)));
    ok = ok && testing::WriteFile(program + QStringLiteral("/drag.ico"),
                                  testing::IconFile(DragPointer()));
    const QIcon icon = app::ProgramIcon();
    // Each size is rendered from the same icon and saved as its own PNG.
    for (const int size : {48, 128, 256}) {
        ok = ok &&
             icon.pixmap(size, size).save(out + QStringLiteral("/icons/orvandel-%1.png").arg(size));
    }
    std::printf(ok ? "resources written to %s\n" : "could not write the resources to %s\n",
                argv[1]);
    // The exit status is 0 when everything was written, 1 when a write failed and 2 for wrong
    // arguments.
    return ok ? 0 : 1;
}
