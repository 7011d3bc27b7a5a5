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
    // Every TIFF read back and compared with its decoded picture before it takes its name.
    bool verify = false;
    // The one multi-page TIFF file all the pictures become, instead of a file each.
    std::optional<QString> combine;
    std::optional<QString> manifest;  // the checksums of the files the run completes
    QStringList paths;
};

// A command line that cannot be carried out, with the reason the user reads.
struct UsageError {
    QString message;
};

// True when the arguments (the program's name first) are for the terminal
// rather than the window: one of the terminal's own options (--convert,
// --help, -h, --version, and -o, -r, -n, -q and their long names, which say
// what a conversion does and get their usage error without --convert) before
// any "--". Everything else is left to Qt, whose options (-session, -style,
// -platform, ...) are single-dash words, and what Qt leaves are the window's
// paths.
bool WantsCommandLine(int argc, const char* const argv[]);

// Reads the terminal's options with getopt_long from the arguments as the
// program received them (the program's name first): options and paths in any
// order, "--" ends the options, long options may be abbreviated ("--out=DIR"),
// short ones bundled ("-nq"). --help and --version win as soon as they are
// met. Touches no file.
std::variant<CommandLine, UsageError> ParseCommandLine(int argc, char* const argv[]);

// The paths the window opens, from the arguments (the program's name first)
// Qt has left once it took its own options: each made absolute from the
// current folder, every byte of a name kept. An empty argument is passed
// over; "--" ends the options, so that a name starting with "-" can follow
// it; any option before it is a usage error, worded as the terminal's.
std::variant<QStringList, UsageError> WindowPaths(int argc, char* const argv[]);

// Prints the usage error as the terminal does; the exit status for it.
int ReportUsageError(const UsageError& error);

// Runs the command line (the program's name first) without a window and
// returns the exit status: 0 all converted or skipped (or the pictures
// combined), 1 a file or a folder failed, 2 a usage error. Stopped by SIGINT, SIGTERM or SIGHUP, it
// prints the summary and then ends by that signal (a shell reports 130, 143 or 129).
int RunCommandLine(int argc, char* argv[]);

}  // namespace cli
