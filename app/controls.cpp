#include "app/controls.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include <memory>

namespace app {

namespace {

const QString kOptionGroupName = QStringLiteral("optionGroup");

// The container's group of options, made with the first of them.
void JoinOptionGroup(OptionButton& option, QWidget& container) {
    auto* group = container.findChild<QButtonGroup*>(kOptionGroupName, Qt::FindDirectChildrenOnly);
    if (group == nullptr) {
        auto made = std::make_unique<QButtonGroup>(&container);
        made->setObjectName(kOptionGroupName);
        made->setExclusive(false);
        group = made.release();  // the container owns it
    }
    group->addButton(&option);
}

// -1 for the option before, 1 for the one after, 0 for a key that is no arrow.
int ArrowStep(int key, bool rightToLeft) {
    switch (key) {
        case Qt::Key_Up:
            return -1;
        case Qt::Key_Down:
            return 1;
        case Qt::Key_Left:
            return rightToLeft ? 1 : -1;
        case Qt::Key_Right:
            return rightToLeft ? -1 : 1;
        default:
            return 0;
    }
}

}  // namespace

OptionButton::OptionButton(QWidget* parent) : QRadioButton(parent) {
    setAutoExclusive(true);
    if (parent != nullptr) {
        JoinOptionGroup(*this, *parent);
    }
}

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

// Qt takes the other buttons of a group out of the Tab chain when one gets the
// focus; the window's tab order visits every option.
void OptionButton::focusInEvent(QFocusEvent* event) {
    QRadioButton::focusInEvent(event);
    for (OptionButton* option : optionsOfGroup()) {
        option->setFocusPolicy(Qt::FocusPolicy(option->focusPolicy() | Qt::TabFocus));
    }
}

// Qt moves between the buttons of a group only by where they sit, so Left and
// Right would find nothing beside options placed one above the other. Here
// every arrow goes by the group's order; at either end nothing moves.
void OptionButton::keyPressEvent(QKeyEvent* event) {
    const int step = ArrowStep(event->key(), isRightToLeft());
    if (step == 0) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    event->accept();
    const QList<OptionButton*> options = optionsOfGroup();
    for (qsizetype i = options.indexOf(this) + step; i >= 0 && i < options.size(); i += step) {
        OptionButton* next = options[i];
        if (next->isEnabled() && next->isVisibleTo(window())) {
            if (isChecked()) {
                next->click();
            }
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

QList<OptionButton*> OptionButton::optionsOfGroup() const {
    if (parentWidget() == nullptr) {
        return {};
    }
    return parentWidget()->findChildren<OptionButton*>(Qt::FindDirectChildrenOnly);
}

void OptionButton::clearOthersOfGroup() {
    for (OptionButton* other : optionsOfGroup()) {
        if (other != this) {
            other->setChecked(false);
        }
    }
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || autoDefault() || isDefault()) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key would start the same work again and again.
    if (!event->isAutoRepeat()) {
        click();
    }
}

TextProgressBar::TextProgressBar(QWidget* parent) : QProgressBar(parent) {
    paintLater_.setSingleShot(true);
    connect(&paintLater_, &QTimer::timeout, this, [this] { update(); });
}

void TextProgressBar::setText(const QString& text) {
    text_ = platform::DisplayFileName(text);
    setAccessibleDescription(text_);
    schedulePaint();
    emit textChanged(text_);
}

void TextProgressBar::paintEvent(QPaintEvent* event) {
    sincePaint_.start();
    QProgressBar::paintEvent(event);
}

void TextProgressBar::schedulePaint() {
    if (paintLater_.isActive()) {
        return;  // the text set now is the one painted when the timer fires
    }
    const int interval = refreshIntervalMs();
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : interval;
    if (since >= interval) {
        update();
    } else {
        paintLater_.start(static_cast<int>(interval - since));
    }
}

int TextProgressBar::refreshIntervalMs() const {
    constexpr qreal kUsualRate = 60;
    const QScreen* shownOn = screen();
    const qreal rate =
        shownOn != nullptr && shownOn->refreshRate() >= 1 ? shownOn->refreshRate() : kUsualRate;
    return std::max(1, static_cast<int>(std::lround(1000 / rate)));
}

}  // namespace app
