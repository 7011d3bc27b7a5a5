#pragma once

#include "platform/file_name.h"

#include <QElapsedTimer>
#include <QList>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTimer>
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
//
// A run over many small files changes the text far more often than a screen
// shows a new picture, so the bar is painted at most once per refresh of its
// screen: a text set sooner is painted when that time is up, and the last
// text set is always painted.
class TextProgressBar : public QProgressBar {
    Q_OBJECT

public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    // The text may name a file whose name is not valid UTF-8: its kept bytes
    // show as replacement marks. Assistive tools read it as the bar's
    // description, and setting that tells them of the change.
    void setText(const QString& text);
    QString text() const override { return text_; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void schedulePaint();
    int refreshIntervalMs() const;

    QString text_;
    QElapsedTimer sincePaint_;
    QTimer paintLater_;
};

}  // namespace app
