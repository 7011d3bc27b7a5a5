#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// Linux file names are bytes, not text: any byte but "/" and NUL may stand in
// a name, whatever the locale. The program keeps every path as text, so these
// two functions map between the bytes and that text without losing anything:
// bytes that are valid UTF-8 become their characters, and each byte of a
// sequence that is not becomes the lone surrogate U+DC00 + byte (U+DC80 to
// U+DCFF), which no valid UTF-8 can produce. EncodeFileName turns those back
// into the very same bytes, so EncodeFileName(DecodeFileName(b)) == b for
// every b. Use them wherever a path is opened, listed or examined, in place of
// QFile::encodeName and QFile::decodeName, which replace such bytes for good.
QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(QStringView text);

// The bytes of a path to hand to the system. No file's path holds a NUL: the
// system would stop reading at it and answer for another path. Such a path
// comes back as the empty path, which names nothing, so every call on it fails
// as for a missing file.
QByteArray SystemPath(QStringView path);

// The text for the eye: each byte kept from an invalid sequence shows as a
// replacement mark, everything else as it is.
QString DisplayFileName(const QString& text);

// True when the character stands for a byte that was not valid UTF-8.
constexpr bool IsEscapedByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The byte such a character stands for.
constexpr unsigned char EscapedByteOf(char16_t unit) {
    return static_cast<unsigned char>(unit - 0xDC00);
}

}  // namespace platform
