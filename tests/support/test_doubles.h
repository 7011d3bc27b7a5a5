#pragma once

#include "platform/codec/codec_startup.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/shell.h"

#include <QList>
#include <QString>

#include <functional>

namespace testing {

// Answers message boxes from a queue (OK when empty) and records each one.
class ScriptedDialogs final : public platform::Dialogs {
public:
    platform::MessageAnswer messageBox(QWidget*,
                                       const platform::MessageBoxRequest& request) override {
        shown.append(request);
        return answers.isEmpty() ? platform::MessageAnswer::Ok : answers.takeFirst();
    }

    QList<platform::MessageBoxRequest> shown;
    QList<platform::MessageAnswer> answers;
};

class FakeCodecStartup final : public platform::codec::CodecStartup {
public:
    bool start() override {
        ++starts;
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

class FakeShell final : public platform::Shell {
public:
    QString specialFolderPath(int) const override { return desktop; }
    QString desktop;
};

}  // namespace testing
