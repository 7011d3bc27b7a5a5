#pragma once

#include "platform/runtime_error.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

class QWidget;

namespace platform {
class Dialogs;
}

namespace app {

using platform::RuntimeError;

// Where users send the screenshot of an error report.
inline const QString kSupportAddress = QStringLiteral("support@brightfen.org");
inline const QString kErrorReportTitle = QStringLiteral("Application Error");
// The description of a failure that carries no text at all.
inline const QString kUnknownFailure = QStringLiteral("Unknown error");

// The report's text: description, CR LF, "in <tag> at line <n>", CR CR, the request.
QString BuildErrorReport(const QString& description, const QString& tag, int line);

// The run-time error that a caught exception stands for.
RuntimeError ErrorOf(std::exception_ptr thrown);

// Shows the report as a modal warning box with OK only.
void ShowErrorReport(platform::Dialogs& dialogs, QWidget* owner, const QString& description,
                     const QString& tag, int line);

// Where an error trap's reports go: each failing step's error (its number and
// description), the procedure's tag and the step's line.
class ErrorReports {
public:
    virtual ~ErrorReports() = default;
    virtual void report(const RuntimeError& error, const QString& tag, int line) = 0;
};

// The window's: each report as the modal warning box, over the owner.
class ReportBoxes final : public ErrorReports {
public:
    ReportBoxes(platform::Dialogs& dialogs, QWidget* owner) : dialogs_(&dialogs), owner_(owner) {}
    void report(const RuntimeError& error, const QString& tag, int line) override;

private:
    platform::Dialogs* dialogs_;
    QWidget* owner_;
};

// One procedure's error trap. A failing step is reported with its line number
// and the procedure goes on with its next step. Anything a step throws is a
// failure of that step: a RuntimeError with its description, running out of
// memory as error 7, any other exception with its own text.
class ErrorTrap {
public:
    // Reports as the warning box over the owner.
    ErrorTrap(platform::Dialogs& dialogs, QWidget* owner, QString tag)
        : boxes_(std::in_place, dialogs, owner), tag_(std::move(tag)) {}
    // Reports to the reports given, which outlive the trap.
    ErrorTrap(ErrorReports& reports, QString tag) : elsewhere_(&reports), tag_(std::move(tag)) {}

    const QString& tag() const { return tag_; }

    // Runs one numbered step.
    template <typename Step>
    void step(int line, Step&& run) {
        try {
            std::forward<Step>(run)();
        } catch (...) {
            reportCurrentException(line);
        }
    }

    // Evaluates a numbered condition; a failing test counts as met, so the
    // steps it guards run.
    template <typename Condition>
    bool test(int line, Condition&& condition) {
        try {
            return std::forward<Condition>(condition)();
        } catch (...) {
            reportCurrentException(line);
        }
        return true;
    }

    // Runs a step whose failures the procedure answers in its own way: any
    // failure is handed back as the run-time error it stands for, unreported;
    // report() shows those it does not answer otherwise.
    template <typename Step>
    std::optional<RuntimeError> attempt(Step&& run) {
        try {
            std::forward<Step>(run)();
        } catch (...) {
            return ErrorOf(std::current_exception());
        }
        return std::nullopt;
    }

    void report(const RuntimeError& error, int line);

    // Where this trap's reports go, for the traps of the procedures it calls.
    ErrorReports& reports() { return elsewhere_ != nullptr ? *elsewhere_ : *boxes_; }

private:
    // Reports whatever a step threw, so that no failure leaves the procedure
    // half done (a flag such as IsConverting left set for good).
    void reportCurrentException(int line);

    std::optional<ReportBoxes> boxes_;
    ErrorReports* elsewhere_ = nullptr;
    QString tag_;
};

}  // namespace app
