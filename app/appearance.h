#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>

class QWidget;

namespace app {

// The skin file, relative to the program folder.
inline const QString kSkinFile = QStringLiteral("x/o.cjs");

// Gives the window its designed white ground with the designed text colours on
// it, so that its own texts and those of the plain controls it holds read the
// same whatever the theme.
void GiveDesignedColours(QWidget& window);

// When the skin file lies in the program folder as a normal file, gives the
// window, its option buttons, check boxes, frames and labels the theme's
// button face with its button text and applies the file's style sheet to the
// window. Throws platform::RuntimeError when the file cannot be read.
void ApplySkin(QWidget& window, const QString& programFolder);

// Loads a Windows cursor file (.cur) with its hot spot. Throws invalid picture
// (481) when the file holds no cursor Qt can read.
QCursor LoadCursorFile(const QString& path);

// The program's icon, drawn at the sizes a desktop asks for.
QIcon ProgramIcon();

}  // namespace app
