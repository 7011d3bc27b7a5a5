/*
 * Scrambles and unscrambles text by shifting each of its encoded bytes by the matching byte of a
 * repeating key. ShiftBytes walks the bytes and cycles through the key. The two public functions
 * supply opposite shift rules that wrap within 1 to 255, so unscrambling with the same key gives
 * back the original bytes. While it works, ShiftBytes lets the event loop run about every 50 ms.
 */
#include "samples/scramble.h"

#include "platform/file_name.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace samples {

namespace {

template <typename Shift>
QByteArray ShiftBytes(const QByteArray& bytes, const QByteArray& key, Shift shift) {
    QByteArray result;
    result.reserve(bytes.size());
    qsizetype k = 0;
    // A long record takes a while: the window keeps answering meanwhile.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (const char byte : bytes) {
        if (sinceEvents.elapsed() >= 50) {
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
        const int c = static_cast<unsigned char>(byte);
        // The key is cycled: with a three-byte key, bytes 0, 3, 6… use key byte 0. An empty key
        // shifts nothing.
        const int shiftBy = key.isEmpty() ? 0 : static_cast<unsigned char>(key[k]);
        if (!key.isEmpty()) {
            k = (k + 1) % key.size();
        }
        result.append(static_cast<char>(shift(c, shiftBy)));
    }
    return result;
}

}  // namespace

QString ScrambleText(const QString& text, const QString& key) {
    const QByteArray shifted =
        ShiftBytes(platform::EncodeFileName(text), key.toUtf8(), [](int c, int k) {
            const int v = c + k;
            // Wraps within 1 to 255 rather than 0 to 255: 200 shifted by 100 gives 300, and 300 −
            // 255 = 45.
            return v > 255 ? v - 255 : v;
        });
    return QString::fromLatin1(shifted);
}

QString UnscrambleText(const QString& text, const QString& key) {
    const QByteArray shifted = ShiftBytes(text.toLatin1(), key.toUtf8(), [](int c, int k) {
        const int v = c - k;
        // Reverses the wrap: 45 − 100 = −55, and −55 + 255 = 200.
        return v < 1 ? v + 255 : v;
    });
    return platform::DecodeFileName(shifted);
}

}  // namespace samples
