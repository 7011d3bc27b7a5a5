#pragma once

#include "cli/command_line.h"

namespace cli {

// Converts what the command line names (absolute paths; the output folder
// checked) and returns the exit status.
int RunConversion(const CommandLine& line);

}  // namespace cli
