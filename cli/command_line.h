#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace cli {

// What the terminal asked for.
struct CommandLine {
    enum class Action { Convert, Help, Version };
    Action action = Action::Convert;
    std::optional<QString> outputDir;  // none: beside each source
    bool keepTree = false;             // with outputDir: each folder PATH's tree kept below it
    bool noClobber = false;
    bool quiet = false;
    QStringList paths;
};

// A command line that cannot be carried out, with the reason the user reads.
struct UsageError {
    QString message;
};

// True when the arguments (the program's name first) are for the terminal
// rather than the window: any option (an argument starting with "-", other
// than "-" itself) before a "--". The window takes plain paths only, so
// "orvandel --conver x.jpg" or "orvandel -q x.jpg" gets its usage error
// instead of a window listing "--conver" or "-q".
bool WantsCommandLine(int argc, const char* const argv[]);

// Reads GNU-style options from the arguments (without the program's name):
// options and paths in any order, "--" ends the options, short options may be
// bundled ("-nq") and take their argument attached or as the next argument,
// long ones as "--output-dir=DIR" or "--output-dir DIR". --help and --version
// win as soon as they are met. Touches no file.
std::variant<CommandLine, UsageError> ParseCommandLine(const QStringList& arguments);

// Runs the command line (the program's name first) without a window and
// returns the exit status: 0 all converted or skipped, 1 a file or a folder
// failed, 2 a usage error. Stopped by SIGINT, SIGTERM or SIGHUP, it prints the
// summary and then ends by that signal (a shell reports 130, 143 or 129).
int RunCommandLine(int argc, char* argv[]);

}  // namespace cli
