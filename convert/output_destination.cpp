#include "app/error_report.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "folders/add_folder.h"

namespace app {

namespace {

// These handlers have no error trap; a store that cannot be written is shown
// and the window goes on.
template <typename Handler>
void RunUntrapped(Form1& window, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        window.ShowUntrappedError(error);
    }
}

void StoreOptionsAndEnableFrame2(Form1& window) {
    RunUntrapped(window, [&] {
        window.settings().write(QStringLiteral("Option1"), BooleanText(window.Option1.isChecked()));
        window.settings().write(QStringLiteral("Option2"), BooleanText(window.Option2.isChecked()));
    });
    window.Frame2.setEnabled(window.Option1.isChecked());
}

}  // namespace

void Form1::Option1_Click() {
    StoreOptionsAndEnableFrame2(*this);
}

void Form1::Option2_Click() {
    StoreOptionsAndEnableFrame2(*this);
}

void Form1::Text1_Change() {
    ErrorTrap t = trap(QStringLiteral("Text1_Change"));
    const std::optional<RuntimeError> failed =
        t.attempt([&] { settings().write(QStringLiteral("Text1"), Text1.text()); });
    // Every keystroke would bring the report back: it is shown once a run, and
    // the text is used for this session all the same.
    if (failed && !Text1StoreFailureReported) {
        Text1StoreFailureReported = true;
        t.report(*failed, 100);
    }
}

void Form1::PushButton9_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton9_Click"));
    QString folder;
    t.step(100, [&] {
        folder = folders::PickFolder(dialogs(), this, folders::kFolderPrompt,
                                     settings().read(QStringLiteral("LastFolderDot"), {}));
    });
    if (t.test(102, [&] { return folder.isEmpty(); })) {
        return;
    }
    t.step(104, [&] { settings().write(QStringLiteral("LastFolderDot"), folder); });
    if (t.test(104, [&] { return folder.endsWith(QLatin1Char('/')); })) {
        t.step(108, [&] { Text1.setText(folder); });
        return;
    }
    t.step(106, [&] { Text1.setText(folder + QLatin1Char('/')); });
}

}  // namespace app
