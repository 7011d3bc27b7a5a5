/*
 * Reads the terminal's arguments and carries them out. WantsCommandLine scans the raw arguments
 * for any of the terminal's options before "--" to choose between the terminal and the window.
 * ParseCommandLine runs getopt_long over a copy of the arguments and feeds each option to
 * OptionsSeen, which checks the combination once parsing ends. RunCommandLine then makes the paths
 * absolute and checks the output folder, the manifest and the combine target before handing over
 * to RunCombine or RunConversion. WindowPaths uses getopt_long with no options at all, so any
 * option Qt left is refused. getopt_long keeps its state in globals, so both parsers reset optind
 * and opterr before each use.
 */
#include "cli/command_line.h"

#include "app/path_helpers.h"
#include "cli/combine_command.h"
#include "cli/convert_command.h"
#include "cli/manifest.h"
#include "cli/terminal_lines.h"
#include "cli/terminal_text.h"

#include "platform/file_name.h"
#include "platform/paths.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <getopt.h>
#include <unistd.h>

namespace cli {

namespace {

// The exit status of every usage error.
constexpr int kUsageStatus = 2;

const QString kHelp = QStringLiteral(
    "Usage: orvandel [PATH...]\n"
    "       orvandel --convert [OPTION...] PATH...\n"
    "       orvandel --convert --combine=OUT.tiff [OPTION...] PATH...\n"
    "\n"
    "Without --convert, opens Orvandel's window with the JPEG files and folders\n"
    "given listed.\n"
    "\n"
    "With --convert, writes a TIFF file for each JPEG file without a window: the\n"
    "JPEG's exact pixels, LZW-compressed, with its colour profile, resolution,\n"
    "orientation and the camera's EXIF, XMP and IPTC data. Each file is named after\n"
    "its JPEG with \".tiff\" in place of the extension and replaces an older TIFF of\n"
    "that name only once it is complete. A PATH that is a file is converted whatever\n"
    "its name; a folder is walked as \"Add All JPG File(s) In Folder\" walks it: every\n"
    "*.jpg file (in any letter case) in it and in the folders below, but not files\n"
    "whose names start with \"~\", nor hidden files or folders (names starting with\n"
    "\".\") that the owner may write.\n"
    "\n"
    "  -o, --output-dir=DIR  write all TIFF files into DIR, which must exist\n"
    "                        (by default each goes beside its JPEG)\n"
    "  -r, --keep-tree       with -o, keep each folder's tree below DIR, as cp -r\n"
    "                        does: the file F/a/x.jpg of the PATH F becomes\n"
    "                        DIR/F/a/x.tiff, its folders made as needed\n"
    "  -n, --no-clobber      leave a complete TIFF file that is already there\n"
    "                        alone and count it as skipped, so an interrupted job\n"
    "                        can be run again; an empty or cut-short TIFF is\n"
    "                        converted again, another file of that name reported;\n"
    "                        a link there that leads nowhere is left alone too\n"
    "      --combine=OUT     make one multi-page TIFF file OUT instead: every JPEG\n"
    "                        a page, in the order given, each with its own\n"
    "                        colours, resolution, profile and metadata; a relative\n"
    "                        OUT lies in the folder of -o; with -n, a complete OUT\n"
    "                        is left alone; a page that cannot be converted fails\n"
    "                        the whole file and nothing is written; not with -r\n"
    "      --manifest=FILE   write the SHA-256 of every TIFF file this run\n"
    "                        completes to FILE, as sha256sum writes it, each name\n"
    "                        relative to FILE's folder, so that 'cd FOLDER &&\n"
    "                        sha256sum -c FILE' checks them; written in one step\n"
    "                        at the end, also when the run is stopped; FILE may\n"
    "                        replace only such a manifest; with -n, files left\n"
    "                        alone are not listed\n"
    "      --verify          prove each TIFF file before it takes its name: once\n"
    "                        on the disk it is read back strip by strip and\n"
    "                        compared with the decoded picture; one that differs\n"
    "                        fails and an older file of that name stays as it\n"
    "                        was; the summary adds \"verified N\" (with --combine:\n"
    "                        \"combined N pages into OUT, verified, in S s\")\n"
    "  -q, --quiet           print no summary at the end\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "When two JPEGs would make the same TIFF file (IMG_1.JPG and IMG_1.jpg in one\n"
    "folder, or files of one name from two folders with -o), the first one is\n"
    "converted and each later one is reported and counted as failed.\n"
    "\n"
    "A file that cannot be converted is reported on standard error as\n"
    "\"orvandel: PATH: reason\" and the others go on; a folder the walk leaves out for\n"
    "a reason other than being hidden (it cannot be read, or its name holds a\n"
    "control character or \"?\") as \"orvandel: DIR: folder not walked: reason\" and\n"
    "counted as failed. A name with control characters or bytes that are not UTF-8\n"
    "is shown quoted as ls quotes it ('a'$'\\n''b.jpg'). On a terminal a progress\n"
    "line shows how far the run is. Ctrl-C, SIGTERM, a closed terminal (SIGHUP) or\n"
    "a reader of standard error that went away (SIGPIPE) stop the run after the\n"
    "file being written.\n"
    "\n"
    "Exit status: 0 when every file was converted or skipped, 1 when any failed,\n"
    "2 for a usage error, 130 when stopped by Ctrl-C (143 by SIGTERM, 129 by\n"
    "SIGHUP, 141 by SIGPIPE).\n");

// The terminal's options. Each long option without a short form has a value
// of its own above any character's.
enum LongOnly : int { kVersion = 256, kConvert, kCombine, kManifest, kVerify };

// getopt_long returns each entry's val, since no entry sets a flag. The all-null entry ends the
// table, and LongNameOf and IsLongOption loop until they reach it.
const option kLongOptions[] = {
    {"output-dir", required_argument, nullptr, 'o'},
    {"keep-tree", no_argument, nullptr, 'r'},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"convert", no_argument, nullptr, kConvert},
    {"combine", required_argument, nullptr, kCombine},
    {"manifest", required_argument, nullptr, kManifest},
    {"verify", no_argument, nullptr, kVerify},
    {nullptr, 0, nullptr, 0},
};

// The leading ":" tells a missing argument apart from an unknown option.
constexpr char kShortOptions[] = ":o:rnqh";

// A linear search by the value getopt_long returns: 'o' gives "output-dir" and kCombine gives
// "combine"; a value with no entry gives an empty name.
QString LongNameOf(int value) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        if (o->val == value) {
            return QString::fromLatin1(o->name);
        }
    }
    return {};
}

// True when the short option is one of the terminal's.
bool IsShortOption(int value) {
    // The bounds are needed because strchr converts its argument to char. Without them, 0 or
    // kVersion (256) would match the string's terminating zero, and ':' is in kShortOptions only
    // as the parser's flag.
    return value > 0 && value < 256 && value != ':' && std::strchr(kShortOptions, value) != nullptr;
}

// getopt_long's own messages are turned off: they would show a name's bytes
// raw on the terminal and name the program by the path it was started as.
// These are its words, in the terminal's one style.
QString UsageErrorOf(int result, int option, const char* argument) {
    // The argument is the word that failed, decoded like a file name for the message.
    const QString given = platform::DecodeFileName(argument);
    // A missing argument: "--output-dir" at the end gives "option '--output-dir' requires an
    // argument", and "-o" gives "option requires an argument -- 'o'".
    if (result == ':') {
        return given.startsWith(QStringLiteral("--"))
                   ? QStringLiteral("option '--%1' requires an argument").arg(LongNameOf(option))
                   : QStringLiteral("option requires an argument -- '%1'")
                         .arg(QChar(static_cast<char16_t>(option)));
    }
    // getopt_long leaves optopt at 0 for a long option it does not know, such as "--bogus".
    if (option == 0) {
        return QStringLiteral("unrecognized option '%1'").arg(given);
    }
    // A known option can fail only by being given an argument it does not take.
    if (IsShortOption(option) || option >= kVersion) {
        // For example, "--quiet=x" gives "option '--quiet' doesn't allow an argument".
        return QStringLiteral("option '--%1' doesn't allow an argument").arg(LongNameOf(option));
    }
    // Otherwise an unknown short letter: "-x" gives "invalid option -- 'x'", with its one byte
    // decoded as a name is.
    return QStringLiteral("invalid option -- '%1'")
        .arg(platform::DecodeFileName(QByteArray(1, static_cast<char>(option))));
}

// Collects the options met so far and tells when one ends the parsing.
class OptionsSeen {
public:
    // True when the option settles the command line by itself.
    bool take(int value, const char* argument) {
        if (value == 'h' || value == kVersion) {
            // Returning true stops the parsing at once, so "--help --bogus" prints the help
            // without ever meeting the unknown option.
            line_.action = value == 'h' ? CommandLine::Action::Help : CommandLine::Action::Version;
            return true;
        }
        if (value == kConvert) {
            // --convert itself is never recorded as the first conversion option, so it is not
            // named in "needs --convert".
            convert_ = true;
            return false;
        }
        if (firstConvertOption_.isEmpty()) {
            // Always named by its long form, even when given short: "-n" without --convert gives
            // "--no-clobber needs --convert".
            firstConvertOption_ = QStringLiteral("--") + LongNameOf(value);
        }
        switch (value) {
            case 'o':
                line_.outputDir = platform::DecodeFileName(argument);
                break;
            case 'r':
                line_.keepTree = true;
                break;
            case 'n':
                line_.noClobber = true;
                break;
            case kCombine:
                line_.combine = platform::DecodeFileName(argument);
                break;
            case kManifest:
                line_.manifest = platform::DecodeFileName(argument);
                break;
            case kVerify:
                line_.verify = true;
                break;
            default:
                // Only 'q' can reach this: ParseCommandLine filters out '?' and ':' first, and
                // every other value in the table has its own case.
                line_.quiet = true;
                break;
        }
        return false;
    }

    void addPath(const QString& path) { line_.paths.append(path); }

    std::variant<CommandLine, UsageError> result() const {
        // Help and Version are returned whatever else was given, without the checks below.
        if (line_.action != CommandLine::Action::Convert) {
            return line_;
        }
        if (!convert_) {
            return UsageError{firstConvertOption_.isEmpty()
                                  ? QStringLiteral("nothing to do; convert with --convert")
                                  : firstConvertOption_ + QStringLiteral(" needs --convert")};
        }
        if (line_.paths.isEmpty()) {
            return UsageError{QStringLiteral("no PATH to convert")};
        }
        // An empty name would otherwise stand for the current folder.
        if (line_.paths.contains(QString())) {
            return UsageError{QStringLiteral("PATH '' is empty")};
        }
        // "--manifest=" gives an empty name, which getopt_long accepts as an argument.
        if (line_.manifest && line_.manifest->isEmpty()) {
            return UsageError{QStringLiteral("--manifest needs a file name")};
        }
        if (line_.combine && line_.combine->isEmpty()) {
            return UsageError{QStringLiteral("--combine needs a file name")};
        }
        if (line_.combine && line_.keepTree) {
            return UsageError{
                QStringLiteral("--combine makes one file: no tree to keep with "
                               "--keep-tree")};
        }
        return line_;
    }

private:
    CommandLine line_;
    // Whether --convert was met; without it, any conversion option is a usage error.
    bool convert_ = false;
    // The first conversion option met, kept for the usage error; empty when none was given.
    QString firstConvertOption_;
};

// True when the argument names one of the terminal's long options, whole or
// abbreviated as getopt_long takes it ("--conv", "--out=DIR"). Qt's own
// options are never among them.
bool IsLongOption(const QByteArray& argument) {
    // "--" alone ends the options and is not one of them.
    if (!argument.startsWith("--") || argument.size() == 2) {
        return false;
    }
    QByteArray name = argument.mid(2);
    // "--out=DIR" is compared as "out".
    if (const qsizetype equals = name.indexOf('='); equals >= 0) {
        name.truncate(equals);
    }
    for (const option* o = kLongOptions; o->name != nullptr; ++o) {
        // Prefix matching as getopt_long abbreviates: "--conv" matches "convert". An ambiguous
        // prefix such as "--co" still counts as the terminal's. The empty name from "--=x" is
        // excluded because it would prefix every option.
        if (!name.isEmpty() && QByteArray(o->name).startsWith(name)) {
            return true;
        }
    }
    return false;
}

// True for -o (its folder attached or not) and for any bundle of the other
// short options ("-h", "-nq"). A word of other letters is Qt's (-style,
// -session, -reverse), and so is -nograb, which is why bundles with -o in them
// are not looked for.
bool IsShortOptionWord(const QByteArray& argument) {
    // A lone "-", a one-letter word and anything starting with "--" are not short-option words.
    if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-') {
        return false;
    }
    // Anything after -o is its folder, so "-o" and "-ofolder" both count.
    if (argument[1] == 'o') {
        return true;
    }
    // Every letter after the dash must be one of the short options other than 'o': "-nq" counts,
    // while a word with any other letter is left to Qt.
    return std::all_of(argument.begin() + 1, argument.end(), [](char c) {
        return c != 'o' && IsShortOption(static_cast<unsigned char>(c));
    });
}

void Print(std::FILE* stream, const QString& text) {
    // Printed in the locale's encoding.
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int ReportUsageError(const QString& message) {
    // The message goes through ShownText before it reaches the terminal.
    Print(stderr, QStringLiteral("orvandel: ") + ShownText(message) +
                      QStringLiteral("\nTry 'orvandel --help' for more information.\n"));
    return kUsageStatus;
}

}  // namespace

bool WantsCommandLine(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Everything after "--" is a path, even a word that looks like an option.
        if (argument == "--") {
            return false;
        }
        if (IsLongOption(argument) || IsShortOptionWord(argument)) {
            return true;
        }
    }
    return false;
}

std::variant<CommandLine, UsageError> ParseCommandLine(int argc, char* const argv[]) {
    // getopt_long reorders what it is given (GNU style: options after paths).
    std::vector<char*> arguments(argv, argv + argc);
    // The copy keeps the caller's argv unchanged while getopt_long reorders it, because
    // RunCommandLine later hands argv to QCoreApplication. The trailing null is the terminator
    // that argv always has.
    arguments.push_back(nullptr);
    // With GNU getopt, 0 rather than 1 makes it reinitialise all of its internal state, not just
    // the index.
    optind = 0;  // starts afresh, also for a second command line
    opterr = 0;
    OptionsSeen seen;
    for (;;) {
        const int result =
            ::getopt_long(argc, arguments.data(), kShortOptions, kLongOptions, nullptr);
        if (result == -1) {
            break;
        }
        if (result == '?' || result == ':') {
            return UsageError{
                UsageErrorOf(result, optopt, arguments[static_cast<std::size_t>(optind - 1)])};
        }
        // When take returns true, the line is returned at once, with no further options read.
        if (seen.take(result, optarg)) {
            return seen.result();
        }
    }
    // After parsing, optind points at the first non-option in the reordered copy; every word from
    // there is a path, including those after "--".
    for (int i = optind; i < argc; ++i) {
        seen.addPath(platform::DecodeFileName(arguments[static_cast<std::size_t>(i)]));
    }
    return seen.result();
}

std::variant<QStringList, UsageError> WindowPaths(int argc, char* const argv[]) {
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    optind = 0;
    opterr = 0;
    // The window has no options of its own: each getopt_long meets is unknown.
    const option none[] = {{nullptr, 0, nullptr, 0}};
    // No short options either: the leading ":" only keeps getopt_long quiet about a missing
    // argument.
    const int result = ::getopt_long(argc, arguments.data(), ":", none, nullptr);
    if (result != -1) {
        const QString given =
            platform::DecodeFileName(arguments[static_cast<std::size_t>(optind - 1)]);
        // As in UsageErrorOf, an optopt of 0 means an unknown long option.
        return UsageError{optopt == 0 ? QStringLiteral("unrecognized option '%1'").arg(given)
                                      : QStringLiteral("invalid option -- '%1'")
                                            .arg(platform::DecodeFileName(
                                                QByteArray(1, static_cast<char>(optopt))))};
    }
    QStringList paths;
    for (int i = optind; i < argc; ++i) {
        const char* name = arguments[static_cast<std::size_t>(i)];
        if (*name != '\0') {
            paths.append(platform::AbsolutePath(platform::DecodeFileName(name)));
        }
    }
    return paths;
}

int ReportUsageError(const UsageError& error) {
    return ReportUsageError(error.message);
}

int RunCommandLine(int argc, char* argv[]) {
    const auto parsed = ParseCommandLine(argc, argv);
    // Created only after parsing, which worked on a copy of the arguments, so Qt receives them as
    // the program did.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvandel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION));
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        return ReportUsageError(error->message);
    }
    CommandLine line = std::get<CommandLine>(parsed);
    switch (line.action) {
        case CommandLine::Action::Help:
            Print(stdout, kHelp);
            return 0;
        case CommandLine::Action::Version:
            Print(stdout, QStringLiteral("orvandel ") + QCoreApplication::applicationVersion() +
                              QLatin1Char('\n'));
            return 0;
        case CommandLine::Action::Convert:
            break;
    }
    if (line.outputDir) {
        const QString given = *line.outputDir;
        // Made absolute before it is checked, while the given form is kept for the messages.
        line.outputDir = platform::AbsolutePath(given);
        const std::optional<bool> isFolder = app::IsFolder(*line.outputDir);
        // IsFolder gives no value when the path cannot be found, and false when it is something
        // other than a folder; an empty name is refused as not existing.
        if (given.isEmpty() || !isFolder) {
            return ReportUsageError(QStringLiteral("output folder '%1' does not exist").arg(given));
        }
        if (!*isFolder) {
            return ReportUsageError(
                QStringLiteral("output folder '%1' is not a folder").arg(given));
        }
    }
    for (QString& path : line.paths) {
        path = platform::AbsolutePath(path);
    }
    if (line.manifest) {
        const QString given = *line.manifest;
        line.manifest = platform::AbsolutePath(given);
        // RefusalFor gives the reason the manifest may not be written, or nothing when it may.
        if (const std::optional<QString> refusal = Manifest::RefusalFor(*line.manifest)) {
            return ReportUsageError(
                QStringLiteral("manifest '%1' cannot be written: %2").arg(given, *refusal));
        }
    }
    if (line.combine) {
        const QString& out = *line.combine;
        // A relative OUT is placed in the output folder: "-o /tmp/out --combine=book.tiff" gives
        // "/tmp/out/book.tiff". An absolute OUT stays as it is, and without -o a relative OUT is
        // resolved from the current folder.
        line.combine = platform::AbsolutePath(line.outputDir && !out.startsWith(QLatin1Char('/'))
                                                  ? *line.outputDir + QLatin1Char('/') + out
                                                  : out);
        // Compared only once both are absolute, so two spellings of one file are caught.
        if (line.manifest && IsSameOutput(*line.combine, *line.manifest)) {
            return ReportUsageError(QStringLiteral("--manifest and --combine name the same file"));
        }
        return RunCombine(line);
    }
    return RunConversion(line);
}

}  // namespace cli
