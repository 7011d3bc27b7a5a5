#include "platform/code_page.h"

#include "platform/file_name.h"

#include <QChar>

namespace platform {

QList<char32_t> CodePageCodes(QStringView text) {
    QList<char32_t> codes;
    codes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A kept byte's stand-in is a lone low surrogate: test for a pair
        // first, as EncodeFileName does, so that a character beyond the
        // basic plane is not read as a byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            codes.append(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (IsEscapedByte(unit)) {
            codes.append(EscapedByteOf(unit));
        } else {
            codes.append(unit);
        }
    }
    return codes;
}

}  // namespace platform
