#pragma once

#include "platform/dialogs.h"

namespace platform {

// The dialogs of the running program: Qt's message boxes and file dialogs.
class QtDialogs final : public Dialogs {
public:
    MessageAnswer messageBox(QWidget* owner, const MessageBoxRequest& request) override;
};

// Message texts keep the CR and CR LF breaks of the original wording; a label
// only breaks lines at LF, so each break is shown as one LF.
QString TextForDisplay(const QString& text);

}  // namespace platform
