#include "app/main_window.h"
#include "app/settings_store.h"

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
    RunUntrapped(*this, [&] { settings().write(QStringLiteral("Text1"), Text1.text()); });
}

}  // namespace app
