#include "app/settings_store.h"

#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace app {

SettingsStore::SettingsStore(QString configFolder) : configFolder_(std::move(configFolder)) {}

QString SettingsStore::UserConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString SettingsStore::filePath(const QString& application) const {
    return QDir(configFolder_).filePath(application + QStringLiteral(".ini"));
}

namespace {

// QSettings drops the characters that stand for bytes of a file name that are
// not valid UTF-8, so a path holding them would read back as another path.
// Such a value goes in as its bytes; every other value as the text it is, so
// files written before read the same.
QVariant StorableValue(const QString& value) {
    if (std::any_of(value.begin(), value.end(),
                    [](QChar c) { return platform::IsEscapedByte(c.unicode()); })) {
        return platform::EncodeFileName(value);
    }
    return value;
}

// The text of a hand-edited line "key=a, b". QSettings reads an unquoted value
// with commas as a list and drops the blanks around each comma, so the text is
// taken from the line itself when it is exactly that list: no quotes, escapes
// or comment that QSettings would have read otherwise. Else the items are
// joined as people write them, with ", ".
QString HandTypedText(const QString& file, const QString& keyPath, const QStringList& items) {
    const QString fallback = items.join(QStringLiteral(", "));
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return fallback;
    }
    const qsizetype slash = keyPath.lastIndexOf(QLatin1Char('/'));
    const QString section = keyPath.left(slash);
    const QString key = keyPath.mid(slash + 1);
    static const QRegularExpression kSeparator(QStringLiteral("[ \\t]*,[ \\t]*"));
    QString currentSection;
    while (!source.atEnd()) {
        const QString line = QString::fromUtf8(source.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            currentSection = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (currentSection != section || equals < 0 || line.left(equals).trimmed() != key) {
            continue;
        }
        const QString text = line.mid(equals + 1).trimmed();
        const bool plain = !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\\')) &&
                           !text.contains(QLatin1Char(';'));
        if (plain && text.split(kSeparator) == items) {
            return text;
        }
    }
    return fallback;
}

// The stored text of a key, or nothing when the key is absent.
std::optional<QString> StoredText(const QString& file, const QString& keyPath) {
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant value = settings.value(keyPath);
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QByteArray) {
        return platform::DecodeFileName(value.toByteArray());
    }
    if (value.typeId() == QMetaType::QStringList) {
        return HandTypedText(file, keyPath, value.toStringList());
    }
    return value.toString();
}

// The file is the maker's, shared with its other programs, and QSettings
// would rewrite all of it. So the file is taken as lines, each with its own
// line end, and only the lines of our section are read or changed; every other
// line stays as it is, whatever its syntax.

QList<QByteArray> LinesOf(const QByteArray& data) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        const qsizetype end = newline < 0 ? data.size() : newline + 1;
        lines << data.mid(start, end - start);
        start = end;
    }
    return lines;
}

// The section a line opens, read as QSettings reads a header: "[" first, the
// name up to "]" or the end of the line. A byte-order mark before the first
// line is skipped, as QSettings does.
std::optional<QByteArray> OpenedSection(const QByteArray& line, bool firstLine) {
    QByteArray text = line.trimmed();
    if (firstLine && text.startsWith("\xEF\xBB\xBF")) {
        text = text.mid(3).trimmed();
    }
    if (!text.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = text.indexOf(']');
    return text.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

// The key a line sets, as QSettings reads it; empty for a comment, a blank
// line or a line without "=".
QByteArray KeyOf(const QByteArray& line) {
    const QByteArray text = line.trimmed();
    const qsizetype equals = text.indexOf('=');
    if (text.startsWith(';') || equals < 0) {
        return {};
    }
    return text.left(equals).trimmed();
}

// The lines under the section's header (under each of its headers, when the
// section appears more than once), or nothing when the file has no such section.
std::optional<QByteArray> SectionBody(const QByteArray& data, const QByteArray& section) {
    std::optional<QByteArray> body;
    bool inSection = false;
    const QList<QByteArray> lines = LinesOf(data);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = OpenedSection(lines[i], i == 0)) {
            inSection = *name == section;
            if (inSection && !body) {
                body.emplace();
            }
        } else if (inSection) {
            *body += lines[i];
            if (!body->endsWith('\n')) {
                *body += '\n';
            }
        }
    }
    return body;
}

// A line's own line end: "\r\n", "\n", or none for a last line without one.
QByteArray EndOf(const QByteArray& line) {
    if (line.endsWith("\r\n")) {
        return QByteArrayLiteral("\r\n");
    }
    return line.endsWith('\n') ? QByteArrayLiteral("\n") : QByteArray();
}

// The line end the file uses, for the lines we add.
QByteArray LineEndOf(const QByteArray& data) {
    const qsizetype newline = data.indexOf('\n');
    return newline > 0 && data.at(newline - 1) == '\r' ? QByteArrayLiteral("\r\n")
                                                       : QByteArrayLiteral("\n");
}

// The file with the key's line in place of its earlier line in the section
// (later lines of the same key dropped, as they would hide it), or added after
// the last line of the section's first part that is not blank, or with the
// section added at the end.
QByteArray SplicedFile(const QByteArray& data, const QByteArray& section, const QByteArray& key,
                       const QByteArray& keyLine) {
    const QByteArray lineEnd = LineEndOf(data);
    const QList<QByteArray> lines = LinesOf(data);
    QList<QByteArray> spliced;
    bool inSection = false;
    int partsSeen = 0;
    bool placed = false;
    std::optional<qsizetype> insertAt;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (const auto name = OpenedSection(line, i == 0)) {
            inSection = *name == section;
            partsSeen += inSection ? 1 : 0;
        } else if (inSection && KeyOf(line) == key) {
            if (!placed) {
                spliced << keyLine + EndOf(line);
                placed = true;
            }
            continue;
        }
        spliced << line;
        if (inSection && partsSeen == 1 && !line.trimmed().isEmpty()) {
            insertAt = spliced.size();
        }
    }
    if (!placed && insertAt) {
        QByteArray& before = spliced[*insertAt - 1];
        if (!before.endsWith('\n')) {
            before += lineEnd;
        }
        spliced.insert(*insertAt, keyLine + lineEnd);
    } else if (!placed) {
        // A blank line before the new section, as between QSettings' sections.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) {
            if (EndOf(lines.last()).isEmpty()) {
                spliced << lineEnd;
            }
            spliced << lineEnd;
        }
        spliced << '[' + section + ']' + lineEnd + keyLine + lineEnd;
    }
    return spliced.join();
}

// The line QSettings writes for the key, so that our values keep the escaping
// they always had; empty when QSettings could not write it.
QByteArray FormattedLine(const QString& section, const QString& key, const QString& value) {
    const QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("line.ini"));
    if (!scratch.isValid()) {
        return {};
    }
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(section + QLatin1Char('/') + key, StorableValue(value));
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return {};
        }
    }
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray start = key.toUtf8() + '=';
    for (const QByteArray& line : written.readAll().split('\n')) {
        if (line.startsWith(start)) {
            return line;
        }
    }
    return {};
}

platform::RuntimeError CannotWrite(const QString& file) {
    return platform::RuntimeError(platform::error_number::kPathFileAccess,
                                  platform::DescriptionOf(platform::error_number::kPathFileAccess) +
                                      QStringLiteral(": cannot write the settings file ") + file);
}

}  // namespace

QString SettingsStore::GetSetting(const QString& application, const QString& section,
                                  const QString& key, const QString& defaultValue) const {
    QFile file(filePath(application));
    if (!file.open(QIODevice::ReadOnly)) {
        return defaultValue;
    }
    // QSettings reads our section alone: a line of another program's (a value
    // ending in "\" or an open quote) would otherwise run on into our lines.
    const std::optional<QByteArray> body = SectionBody(file.readAll(), section.toUtf8());
    if (!body) {
        return defaultValue;
    }
    const QTemporaryDir scratch;
    QFile copy(scratch.filePath(QStringLiteral("section.ini")));
    if (!scratch.isValid() || !copy.open(QIODevice::WriteOnly) ||
        copy.write('[' + section.toUtf8() + "]\n" + *body) < 0 || !copy.flush()) {
        return defaultValue;
    }
    copy.close();
    return StoredText(copy.fileName(), section + QLatin1Char('/') + key).value_or(defaultValue);
}

void SettingsStore::SaveSetting(const QString& application, const QString& section,
                                const QString& key, const QString& value) const {
    const QString path = filePath(application);
    const QByteArray keyLine = FormattedLine(section, key, value);
    if (keyLine.isEmpty() || !QDir().mkpath(configFolder_)) {
        throw CannotWrite(path);
    }
    // The lock QSettings takes, so that a program of the maker's that writes
    // the file through QSettings does not write it at the same moment.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock()) {
        throw CannotWrite(path);
    }
    QByteArray data;
    QFile current(path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly)) {
            throw CannotWrite(path);
        }
        data = current.readAll();
        if (current.error() != QFileDevice::NoError) {
            throw CannotWrite(path);
        }
    }
    QSaveFile replacement(path);
    if (!replacement.open(QIODevice::WriteOnly) ||
        replacement.write(SplicedFile(data, section.toUtf8(), key.toUtf8(), keyLine)) < 0 ||
        !replacement.commit()) {
        throw CannotWrite(path);
    }
}

QString BooleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool TextToBoolean(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    bool isNumber = false;
    const double number = QLocale::c().toDouble(trimmed, &isNumber);
    if (!isNumber) {
        throw platform::RuntimeError(
            platform::error_number::kTypeMismatch,
            platform::DescriptionOf(platform::error_number::kTypeMismatch));
    }
    return number != 0.0;
}

}  // namespace app
