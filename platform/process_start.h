#pragma once

namespace platform {

// Gives each closed standard descriptor (0, 1, 2) /dev/null, so that no file
// the program opens later takes one of those numbers and receives what is
// written to standard output or standard error. A scheduler or daemon may
// start the program with them closed ("2>&-"). False when /dev/null cannot be
// opened: nothing then can be written safely.
bool OpenClosedStandardDescriptors();

// True when the window can reach a display: a Qt platform is chosen (the
// QT_QPA_PLATFORM variable, or Qt's own -platform option among the
// arguments, the program's name first), or DISPLAY or WAYLAND_DISPLAY names
// a display server.
bool HasDisplay(int argc, const char* const argv[]);

}  // namespace platform
