#include "app/settings_store.h"

#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QDir>
#include <QFile>
#include <QLocale>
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
    // An unquoted value with commas in a hand-edited file reads as a list.
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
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
