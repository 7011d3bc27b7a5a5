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

// The file-open dialog's settings.
struct OpenFilesRequest {
    QString title;
    // "Description|patterns|", the patterns separated by ";".
    QString filter;
    bool multipleSelection = false;
    // The result text must fit in this many characters with its terminating NUL.
    int bufferSize = 30000;
};

// Every modal dialog the program shows goes through this interface, so that the
// program uses Qt's dialogs and the tests answer from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a modal message box over owner and waits for the answer.
    virtual MessageAnswer messageBox(QWidget* owner, const MessageBoxRequest& request) = 0;

    // Shows the file-open dialog. The result text is empty on cancel, one full
    // path for one file, or the folder followed by the chosen names, each part
    // separated from the next by one NUL character. When the chosen files are
    // not all in one folder, the folder part is empty and each name is a full
    // path (so folder, "/" and name, with doubled "/" collapsed, is still the
    // file's path). A result that does not fit the buffer throws
    // platform::RuntimeError 20476 instead of being cut off.
    virtual QString openFiles(QWidget* owner, const OpenFilesRequest& request) = 0;

    // Shows a modal folder chooser with the prompt as its title, opening at the
    // initial folder when it exists. The chosen folder's full path ("/" for the
    // root, no trailing "/" otherwise), or the empty text on cancel.
    virtual QString pickFolder(QWidget* owner, const QString& prompt,
                               const QString& initialFolder) = 0;
};

}  // namespace platform
