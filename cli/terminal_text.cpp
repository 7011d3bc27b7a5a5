#include "cli/terminal_text.h"

#include "platform/file_name.h"

namespace cli {

namespace {

// C0, DEL and C1 controls, and the bytes of a name that were not UTF-8.
bool NeedsEscape(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || platform::IsEscapedByte(unit);
}

QString OctalByte(unsigned byte) {
    return QStringLiteral("\\%1").arg(byte, 3, 8, QLatin1Char('0'));
}

// The letters C gives the common controls, octal for every other byte, as ls
// writes them; a C1 control shows as the two bytes of its UTF-8 form.
QString EscapeOf(char16_t unit) {
    switch (unit) {
        case u'\a':
            return QStringLiteral("\\a");
        case u'\b':
            return QStringLiteral("\\b");
        case u'\t':
            return QStringLiteral("\\t");
        case u'\n':
            return QStringLiteral("\\n");
        case u'\v':
            return QStringLiteral("\\v");
        case u'\f':
            return QStringLiteral("\\f");
        case u'\r':
            return QStringLiteral("\\r");
        default:
            break;
    }
    if (platform::IsEscapedByte(unit)) {
        return OctalByte(unit - 0xDC00u);
    }
    if (unit >= 0x80) {
        return OctalByte(0xC0u | (unit >> 6)) + OctalByte(0x80u | (unit & 0x3Fu));
    }
    return OctalByte(unit);
}

// Calls each(character, escaped) for each character, a surrogate pair as one:
// the low half of a pair is a character's, not a byte kept from the name.
template <typename Each>
void ForEachCharacter(const QString& text, Each each) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            each(QStringView(text).mid(i, 2), false);
            ++i;
        } else {
            each(QStringView(text).mid(i, 1), NeedsEscape(unit));
        }
    }
}

bool AnyNeedsEscape(const QString& text) {
    bool any = false;
    ForEachCharacter(text, [&](QStringView, bool escaped) { any = any || escaped; });
    return any;
}

}  // namespace

QString ShownPath(const QString& path) {
    if (!AnyNeedsEscape(path)) {
        return path;
    }
    // Inside '…' everything is literal but the quote itself, written '\'';
    // each run of escapes leaves the quotes for a $'…' of its own.
    QString shown = QStringLiteral("'");
    bool inEscapes = false;
    ForEachCharacter(path, [&](QStringView character, bool escaped) {
        if (escaped) {
            if (!inEscapes) {
                shown += QStringLiteral("'$'");
                inEscapes = true;
            }
            shown += EscapeOf(character.front().unicode());
        } else if (character == u"'") {
            shown += QStringLiteral("'\\''");
            inEscapes = false;
        } else {
            if (inEscapes) {
                shown += QStringLiteral("''");
                inEscapes = false;
            }
            shown += character;
        }
    });
    return shown + QLatin1Char('\'');
}

QString ShownText(const QString& text) {
    if (!AnyNeedsEscape(text)) {
        return text;
    }
    QString shown;
    ForEachCharacter(text, [&](QStringView character, bool escaped) {
        if (escaped) {
            shown += EscapeOf(character.front().unicode());
        } else {
            shown += character;
        }
    });
    return shown;
}

}  // namespace cli
