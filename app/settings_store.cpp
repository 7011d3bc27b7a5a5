#include "app/settings_store.h"

#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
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

// The key's text as the file on disk holds it. QSettings answers for a file
// from a cache that keeps a value whose write failed, so it reads a copy.
std::optional<QString> StoredTextOnDisk(const QString& file, const QString& keyPath) {
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("written.ini"));
    if (!scratch.isValid() || !QFile::copy(file, copy)) {
        return std::nullopt;
    }
    return StoredText(copy, keyPath);
}

}  // namespace

QString SettingsStore::GetSetting(const QString& application, const QString& section,
                                  const QString& key, const QString& defaultValue) const {
    return StoredText(filePath(application), section + QLatin1Char('/') + key)
        .value_or(defaultValue);
}

void SettingsStore::SaveSetting(const QString& application, const QString& section,
                                const QString& key, const QString& value) const {
    const QString keyPath = section + QLatin1Char('/') + key;
    QSettings settings(filePath(application), QSettings::IniFormat);
    settings.setValue(keyPath, StorableValue(value));
    settings.sync();
    // QSettings keeps the first status it met: after a malformed line it says
    // "format error" whether or not the write went through. Any status other
    // than none is settled by what the file holds now.
    if (settings.status() != QSettings::NoError &&
        StoredTextOnDisk(settings.fileName(), keyPath) != value) {
        throw platform::RuntimeError(
            platform::error_number::kPathFileAccess,
            platform::DescriptionOf(platform::error_number::kPathFileAccess) +
                QStringLiteral(": cannot write the settings file ") + settings.fileName());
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
