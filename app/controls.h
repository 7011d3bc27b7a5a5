#pragma once

#include "platform/file_name.h"

#include <QProgressBar>
#include <QRadioButton>
#include <QString>
#include <QWidget>

namespace app {

// An option button as the window's design knows it: the option buttons of one
// container form a group, selecting one clears the others, a click never clears
// a selected one, and the program may clear it, leaving none selected.
class OptionButton : public QRadioButton {
    Q_OBJECT

public:
    explicit OptionButton(QWidget* parent) : QRadioButton(parent) { setAutoExclusive(false); }

protected:
    void nextCheckState() override;
    void checkStateSet() override;

private:
    void clearOthersOfGroup();
};

// A progress bar that shows a text of the program's own on the bar.
class TextProgressBar : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    // The text may name a file whose name is not valid UTF-8: its kept bytes
    // show as replacement marks.
    void setText(const QString& text) {
        text_ = platform::DisplayFileName(text);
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
