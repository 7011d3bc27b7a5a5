/*
 * Maps file-name bytes to QString and back without loss. DecodeFileName walks the bytes and keeps
 * each valid UTF-8 sequence, found by ValidSequenceAt, as its character; any other byte becomes
 * U+DC00 plus the byte. EncodeFileName reverses this: escaped units become their bytes again, and
 * other characters are written out through AppendUtf8. SystemPath and DisplayFileName build on
 * that encoding.
 */
#include "platform/file_name.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

// Only bytes 0x80 and above are ever escaped, so escapes fall in U+DC80 to U+DCFF, the range
// IsEscapedByte tests; for example, byte 0xC3 becomes U+DCC3.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of the bytes, 0 when the
// first byte does not start one. Overlong forms, encoded surrogates and code
// points above U+10FFFF are not valid: their bytes are kept one by one.
qsizetype ValidSequenceAt(QByteArrayView bytes, qsizetype at, char32_t& code) {
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(bytes[at + i]); };
    const std::uint8_t lead = byte(0);
    qsizetype length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // A continuation byte (10xxxxxx) or a byte 0xF8 and above as the lead falls through to the
    // final branch and returns 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes is not valid.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (qsizetype i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // For example, C0 80 decodes to 0, which is below min 0x80 (an overlong form); ED A0 80
    // decodes to U+D800, an encoded surrogate. Both return 0.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void AppendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(static_cast<char>(code));
    } else if (code < 0x800) {
        out.append(static_cast<char>(0xC0 | (code >> 6)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.append(static_cast<char>(0xE0 | (code >> 12)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (code >> 18)));
        out.append(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

QString DecodeFileName(QByteArrayView bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
        // ASCII bytes have the same codes in Latin-1, so this decoding is exact.
        return QString::fromLatin1(bytes);  // most names: nothing to decide
    }
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t code = 0;
        const qsizetype length = ValidSequenceAt(bytes, at, code);
        // Only the lead byte is escaped, and the scan resumes at the next byte; so C3 41 gives
        // U+DCC3 and then "A".
        if (length == 0) {
            text.append(
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(bytes[at]))));
            ++at;
            continue;
        }
        text.append(QChar::fromUcs4(code));
        at += length;
    }
    return text;
}

QByteArray EncodeFileName(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Escapes are tested first, so a lone U+DC80 to U+DCFF is read as a byte, never as a
        // broken surrogate.
        if (IsEscapedByte(unit)) {
            bytes.append(static_cast<char>(unit - kEscapeBase));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, QChar::ReplacementCharacter);  // no byte stands for it
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QByteArray SystemPath(QStringView path) {
    QByteArray bytes = EncodeFileName(path);
    // Escaped bytes are all 0x80 or above, so a NUL here can come only from a U+0000 in the text.
    return bytes.contains('\0') ? QByteArray() : bytes;
}

QString DisplayFileName(const QString& text) {
    if (std::none_of(text.begin(), text.end(),
                     [](QChar c) { return IsEscapedByte(c.unicode()); })) {
        return text;
    }
    QString shown = text;
    for (QChar& c : shown) {
        if (IsEscapedByte(c.unicode())) {
            c = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

}  // namespace platform
