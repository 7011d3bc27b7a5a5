#pragma once

#include "app/main_window.h"
#include "app/settings_store.h"
#include "support/test_doubles.h"

#include <QTemporaryDir>

#include <memory>

namespace testing {

// A window over a temporary program folder and settings folder, with scripted
// dialogs, a fake codec start-up and a fake desktop.
class WindowHarness {
public:
    WindowHarness() { shell.desktop = QStringLiteral("/home/tester/Desktop"); }

    app::Form1& create() {
        window = std::make_unique<app::Form1>(app::Form1Services{
            dialogs, codec, shell, programFolder.path(), settingsFolder.path(), userSamples()});
        return *window;
    }

    app::Form1& load() {
        create().Form_Load();
        return *window;
    }

    // The user's copy of the samples, in a temporary data folder.
    QString userSamples() const { return dataFolder.filePath(QStringLiteral("orvandel/Samples")); }

    app::SettingsStore store() const { return app::SettingsStore(settingsFolder.path()); }

    QStringList messageTexts() const {
        QStringList texts;
        for (const auto& box : dialogs.shown) {
            texts << box.text;
        }
        return texts;
    }

    QTemporaryDir programFolder;
    QTemporaryDir settingsFolder;
    QTemporaryDir dataFolder;
    ScriptedDialogs dialogs;
    FakeCodecStartup codec;
    FakeShell shell;
    std::unique_ptr<app::Form1> window;
};

// The texts of the window's list, from the first item to the last.
inline QStringList ListItems(const app::Form1& window) {
    QStringList items;
    for (int n = 1; n <= window.ListView1->itemCount(); ++n) {
        items << window.ListView1->itemText(n);
    }
    return items;
}

}  // namespace testing
