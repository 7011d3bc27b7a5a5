#pragma once

#include "cli/command_line.h"

namespace cli {

// Makes the one multi-page TIFF the command line's --combine names (an
// absolute path; the output folder checked, the paths absolute) of every
// picture it names, and returns the exit status: 0 combined or, with -n,
// left alone as complete; 1 when any page or the file failed, nothing then
// written.
int RunCombine(const CommandLine& line);

}  // namespace cli
