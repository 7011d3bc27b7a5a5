/*
 * Turns failures into the warning box the user sees. ErrorOf maps any caught exception to a
 * RuntimeError: its own kind unchanged, out of memory to the platform's number, any other
 * exception to number 95 with its text. A trap's report goes through reports(), either its own
 * ReportBoxes or those of a calling procedure, which build the text and show it through the
 * dialogs service.
 */
#include "app/error_report.h"

#include "platform/dialogs.h"

#include <exception>
#include <new>

namespace app {

namespace {

// The number of a failure that is none of the program's own.
constexpr int kApplicationDefined = 95;

}  // namespace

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

void ReportBoxes::report(const RuntimeError& error, const QString& tag, int line) {
    ShowErrorReport(*dialogs_, owner_, error.description(), tag, line);
}

void ErrorTrap::report(const RuntimeError& error, int line) {
    // The tag is this trap's, even when the box belongs to a calling procedure's trap.
    reports().report(error, tag_, line);
}

RuntimeError ErrorOf(std::exception_ptr thrown) {
    using platform::DescriptionOf;
    using namespace platform::error_number;
    try {
        std::rethrow_exception(std::move(thrown));
    } catch (const RuntimeError& error) {
        return error;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so it must be caught before the general
        // handler or it would get number 95.
        return RuntimeError(kOutOfMemory, DescriptionOf(kOutOfMemory));
    } catch (const std::exception& error) {
        const QString text = QString::fromLocal8Bit(error.what());
        // An empty what() gets the unknown-failure text rather than an empty description.
        return RuntimeError(kApplicationDefined, text.isEmpty() ? kUnknownFailure : text);
    } catch (...) {
        return RuntimeError(kApplicationDefined, kUnknownFailure);
    }
}

void ErrorTrap::reportCurrentException(int line) {
    // Called only from the catch blocks of step and test, where the current exception is the one a
    // step threw.
    report(ErrorOf(std::current_exception()), line);
}

}  // namespace app
