#pragma once

#include "platform/file_name.h"

#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>

namespace app {

// An option button as the window's design knows it: the option buttons of one
// container form a group, selecting one clears the others, a click never clears
// a selected one, and the program may clear it, leaving none selected. The
// arrow keys go from one to the next and take the choice along.
//
// Assistive tools hear of a radio button only when it is auto-exclusive. Qt
// refuses to clear the chosen one of an auto-exclusive set unless its buttons
// share a non-exclusive QButtonGroup, so the options of a container share one.
class OptionButton : public QRadioButton {
    Q_OBJECT

public:
    explicit OptionButton(QWidget* parent);

protected:
    void nextCheckState() override;
    void checkStateSet() override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<OptionButton*> optionsOfGroup() const;
    void clearOthersOfGroup();
};

// A push button that Enter and Return press, as Space does. QPushButton takes
// them only as a default button, which changes its look.
class CommandButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A progress bar that shows a text of the program's own on the bar.
class TextProgressBar : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    // The text may name a file whose name is not valid UTF-8: its kept bytes
    // show as replacement marks. Assistive tools read it as the bar's
    // description, and setting that tells them of the change.
    void setText(const QString& text) {
        text_ = platform::DisplayFileName(text);
        setAccessibleDescription(text_);
        update();
        emit textChanged(text_);
    }
    QString text() const override { return text_; }

signals:
    void textChanged(const QString& text);

private:
    QString text_;
};

}  // namespace app
