#pragma once

#include "engine/codec_startup.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/shell.h"

#include <QList>
#include <QString>

#include <QStringList>

#include <functional>
#include <stdexcept>
#include <utility>

namespace testing {

// Answers message boxes from a queue (OK when empty) and records each one.
class ScriptedDialogs final : public platform::Dialogs {
public:
    // beforeShowing runs before the request is recorded, so a box whose hook throws never appears
    // in shown.
    platform::MessageAnswer messageBox(QWidget*,
                                       const platform::MessageBoxRequest& request) override {
        if (beforeShowing) {
            beforeShowing(request);  // may throw, as a box that cannot be shown
        }
        shown.append(request);
        // With no scripted answers every box is answered Ok, so a test that scripts nothing sees
        // each box accepted.
        return answers.isEmpty() ? platform::MessageAnswer::Ok : answers.takeFirst();
    }

    // The file-open dialog answers with the next scripted result text; an
    // empty script cancels. A result of kTooMany raises the buffer error.
    QString openFiles(QWidget*, const platform::OpenFilesRequest& request) override {
        // The request is recorded before any sentinel throws, so openRequests also counts calls
        // that failed.
        openRequests.append(request);
        const QString result = openResults.isEmpty() ? QString() : openResults.takeFirst();
        // The sentinels are matched by whole-string equality against the next scripted result and
        // are never returned as paths.
        if (result == kTooMany) {
            throw platform::RuntimeError(platform::error_number::kDialogBufferTooSmall,
                                         QStringLiteral("Dialog buffer too small"));
        }
        if (result == kStdFailure) {
            throw std::runtime_error("the file portal went away");
        }
        if (result == kOtherFailure) {
            throw 42;  // NOLINT: what a library that throws no std::exception does
        }
        return result;
    }

    // Each call records its prompt and initial folder as a pair; an empty queue answers with an
    // empty string.
    QString pickFolder(QWidget*, const QString& prompt, const QString& initialFolder) override {
        folderRequests.append({prompt, initialFolder});
        return folderResults.isEmpty() ? QString() : folderResults.takeFirst();
    }

    static inline const QString kTooMany = QStringLiteral("<too many>");
    // A std::exception, or something else thrown by the dialog.
    static inline const QString kStdFailure = QStringLiteral("<std failure>");
    static inline const QString kOtherFailure = QStringLiteral("<other failure>");

    // Left empty, no hook runs.
    std::function<void(const platform::MessageBoxRequest&)> beforeShowing;
    QList<platform::MessageBoxRequest> shown;
    QList<platform::MessageAnswer> answers;
    QList<platform::OpenFilesRequest> openRequests;
    QStringList openResults;
    QList<std::pair<QString, QString>> folderRequests;  // prompt, initial folder
    QStringList folderResults;
};

// Counts each call before any throw, so starts and shutdowns include calls that threw.
class FakeCodecStartup final : public engine::CodecStartup {
public:
    bool start() override {
        ++starts;
        // throwOnStart wins over startResult, and the start is already counted.
        if (throwOnStart) {
            throw platform::RuntimeError(429,
                                         QStringLiteral("ActiveX component can't create object"));
        }
        return startResult;
    }
    void shutdown() override {
        ++shutdowns;
        if (throwOnShutdown) {
            throw platform::RuntimeError(91, QStringLiteral("Object variable not set"));
        }
    }

    bool startResult = true;
    bool throwOnStart = false;
    bool throwOnShutdown = false;
    int starts = 0;
    int shutdowns = 0;
};

// Answers the three known folder numbers from the fields a test sets; any other number gives an
// empty string.
class FakeShell final : public platform::Shell {
public:
    QString specialFolderPath(int folderNumber) const override {
        switch (folderNumber) {
            case platform::kDesktopFolder:
                return desktop;
            case platform::kPicturesFolder:
                return pictures;
            case platform::kHomeFolder:
                return home;
            default:
                return {};
        }
    }
    // Records each folder asked for, in order and with repeats.
    void openFolder(const QString& folder) override { opened.append(folder); }
    QString desktop;
    QString pictures;
    QString home;
    QStringList opened;
};

}  // namespace testing
