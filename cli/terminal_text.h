#pragma once

#include <QString>

namespace cli {

// A path as a line on the terminal shows it. A name may hold bytes a terminal
// acts on (escape sequences, newlines) or that are not UTF-8; such a path is
// quoted as GNU ls's shell-escape style quotes it ('a'$'\n''b.jpg'), so that
// it can neither change the terminal nor split the line, and can still be
// pasted into a shell. Any other path is returned exactly as it is.
QString ShownPath(const QString& path);

// Free text, such as a reason that quotes a name, with each of those
// characters written as its escape (\n, \033, \377) and the rest unchanged.
QString ShownText(const QString& text);

}  // namespace cli
