#include "app/controls.h"

namespace app {

// A click changes the state through nextCheckState(), a call of setChecked()
// through checkStateSet(); both clear the rest of the group.
// Either way the others are cleared before this one reports its new state.
void OptionButton::nextCheckState() {
    clearOthersOfGroup();
    setChecked(true);
}

void OptionButton::checkStateSet() {
    QRadioButton::checkStateSet();
    if (isChecked()) {
        clearOthersOfGroup();
    }
}

void OptionButton::clearOthersOfGroup() {
    if (parentWidget() == nullptr) {
        return;
    }
    for (OptionButton* other :
         parentWidget()->findChildren<OptionButton*>(Qt::FindDirectChildrenOnly)) {
        if (other != this) {
            other->setChecked(false);
        }
    }
}

}  // namespace app
