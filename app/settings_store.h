#pragma once

#include <QString>

namespace app {

inline const QString kSettingsApplication = QStringLiteral("Brightfen");
inline const QString kSettingsSection = QStringLiteral("Orvandel");

// The per-user settings store: an INI file named after the application in the
// config folder, one group per section. The file is shared with the maker's
// other programs: a read looks at the section's own lines only, and a write
// changes the key's line alone, keeping every other line byte for byte. Values
// are escaped as QSettings escapes them. Every value is read where it is
// needed and written the moment it changes; nothing is cached.
class SettingsStore {
public:
    explicit SettingsStore(QString configFolder);

    // The config folder of the user: $XDG_CONFIG_HOME, else ~/.config.
    static QString UserConfigFolder();

    QString filePath(const QString& application = kSettingsApplication) const;

    // The stored text, or the default when the key is absent. Never creates anything.
    QString GetSetting(const QString& application, const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Stores the text and replaces the file at once, whole or not at all;
    // throws platform::RuntimeError when the file cannot be written.
    void SaveSetting(const QString& application, const QString& section, const QString& key,
                     const QString& value) const;

    // The program's own section.
    QString read(const QString& key, const QString& defaultValue) const {
        return GetSetting(kSettingsApplication, kSettingsSection, key, defaultValue);
    }
    void write(const QString& key, const QString& value) const {
        SaveSetting(kSettingsApplication, kSettingsSection, key, value);
    }

private:
    QString configFolder_;
};

// "True" or "False", whatever the user's language.
QString BooleanText(bool value);
// "True" and "False" (any case) or a number, 0 being False; anything else
// throws a type mismatch (13).
bool TextToBoolean(const QString& text);

}  // namespace app
