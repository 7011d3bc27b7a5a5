#include "app/error_report.h"

#include "platform/dialogs.h"

namespace app {

QString BuildErrorReport(const QString& description, const QString& tag, int line) {
    return description + QStringLiteral("\r\n") + QStringLiteral("in ") + tag +
           QStringLiteral(" at line ") + QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") + kSupportAddress;
}

void ShowErrorReport(platform::Dialogs& dialogs, QWidget* owner, const QString& description,
                     const QString& tag, int line) {
    dialogs.messageBox(owner, {BuildErrorReport(description, tag, line), kErrorReportTitle,
                               platform::MessageIcon::Warning, platform::MessageButtons::Ok});
}

void ErrorTrap::report(const RuntimeError& error, int line) {
    ShowErrorReport(dialogs_, owner_, error.description(), tag_, line);
}

RuntimeError ErrorTrap::OutOfMemory() {
    return RuntimeError(platform::error_number::kOutOfMemory,
                        platform::DescriptionOf(platform::error_number::kOutOfMemory));
}

}  // namespace app
