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

// How wide a window must be for the window manager to show its title in full:
// the title in the bold title-bar font, beside the window menu and three buttons
// (minimise, maximise, close, as openbox and KDE lay them out by default; GNOME's
// centred title beside its close button needs less) and the bar's two ends.
int TitleBarWidth(const QString& title);

// Message texts keep the CR and CR LF breaks of the original wording; a label
// only breaks lines at LF, so each break is shown as one LF.
QString TextForDisplay(const QString& text);

}  // namespace platform
