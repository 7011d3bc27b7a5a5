#pragma once

#include <QCursor>
#include <QIcon>
#include <QString>
#include <QStyle>

#include <memory>

class QWidget;

namespace app {

// The skin file, relative to the program folder.
inline const QString kSkinFile = QStringLiteral("x/o.cjs");

// Gives the window its designed white ground with the designed text colours on
// it, so that its own texts and those of the plain controls it holds read the
// same whatever the theme.
void GiveDesignedColours(QWidget& window);

// The application's style, drawing each control in the direction of the
// control's own widget. Qt's painters take the program's direction, which the
// translation of a right-to-left language turns around: a left-to-right window
// would then show an English text read from the right, the colon of "Save
// results to this folder:" in front and the list's header at the right edge.
std::unique_ptr<QStyle> OwnDirectionStyle();

// Gives every control the window holds the style given, which must outlive them.
void DrawControlsWith(QWidget& window, QStyle& style);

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
