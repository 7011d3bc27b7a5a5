#pragma once

#include <QString>

class QWidget;

namespace platform {

enum class MessageIcon { None, Warning };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    QString text;
    QString title;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

// Every modal dialog the program shows goes through this interface, so that the
// program uses Qt's dialogs and the tests answer from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a modal message box over owner and waits for the answer.
    virtual MessageAnswer messageBox(QWidget* owner, const MessageBoxRequest& request) = 0;
};

}  // namespace platform
