#pragma once

#include "platform/qt_dialogs.h"

#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>

namespace testing {

// Whether one of Qt's translation files (such as "qtbase_ar.qm") is installed.
inline bool QtTranslationInstalled(const QString& file) {
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QLatin1Char('/') +
                         file);
}

// Qt's translations of a language for as long as it lives; the language and
// the direction from before come back after it.
class QtLanguage {
public:
    explicit QtLanguage(const QLocale& locale) {
        QLocale::setDefault(locale);
        installed_ = platform::InstallQtTranslations();
    }
    ~QtLanguage() {
        QLocale::setDefault(before_);
        platform::InstallQtTranslations();
        QGuiApplication::setLayoutDirection(Qt::LayoutDirectionAuto);
    }
    QtLanguage(const QtLanguage&) = delete;
    QtLanguage& operator=(const QtLanguage&) = delete;

    bool installed() const { return installed_; }

private:
    const QLocale before_;
    bool installed_ = false;
};

}  // namespace testing
