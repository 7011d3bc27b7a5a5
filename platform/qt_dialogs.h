#pragma once

#include "platform/dialogs.h"

namespace platform {

// The dialogs of the running program: Qt's message boxes and file dialogs.
class QtDialogs final : public Dialogs {
public:
    MessageAnswer messageBox(QWidget* owner, const MessageBoxRequest& request) override;
    QString openFiles(QWidget* owner, const OpenFilesRequest& request) override;
    QString pickFolder(QWidget* owner, const QString& prompt,
                       const QString& initialFolder) override;
};

// The file-open dialog's result text for the chosen files, as the dialog hands
// it over; throws platform::RuntimeError 20476 when it does not fit the buffer.
QString OpenFilesResult(const QStringList& chosen, int bufferSize);

// Puts Qt's own texts (the dialogs' Look in, Open and Cancel, the boxes' Yes
// and No) into the language of the default locale, from Qt's installed
// translations; the program's own texts stay as they are. False when there is
// no translation for that language, and Qt's English is shown.
bool InstallQtTranslations();

// Message texts keep the CR and CR LF breaks of the original wording; a label
// only breaks lines at LF, so each break is shown as one LF.
QString TextForDisplay(const QString& text);

}  // namespace platform
