#include "cli/command_line.h"

#include "app/path_helpers.h"
#include "cli/convert_command.h"
#include "cli/terminal_text.h"

#include "platform/file_name.h"

#include <QCoreApplication>
#include <QDir>

#include <climits>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace cli {

namespace {

constexpr int kUsageStatus = 2;

const QString kHelp = QStringLiteral(
    "Usage: orvandel [PATH...]\n"
    "       orvandel --convert [OPTION...] PATH...\n"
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
    "  -q, --quiet           print no summary at the end\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "When two JPEGs would make the same TIFF file (IMG_1.JPG and IMG_1.jpg in one\n"
    "folder, or files of one name from two folders with -o), the first one is\n"
    "converted and each later one is reported and counted as failed.\n"
    "\n"
    "A file that cannot be converted is reported on standard error as\n"
    "\"orvandel: PATH: reason\" and the others go on. A name with control\n"
    "characters or bytes that are not UTF-8 is shown quoted as ls quotes it\n"
    "('a'$'\\n''b.jpg'). On a terminal a progress line shows how far the run is.\n"
    "Ctrl-C, SIGTERM, a closed terminal (SIGHUP) or a reader of standard error\n"
    "that went away (SIGPIPE) stop the run after the file being written.\n"
    "\n"
    "Exit status: 0 when every file was converted or skipped, 1 when any failed,\n"
    "2 for a usage error, 130 when stopped by Ctrl-C (143 by SIGTERM, 129 by\n"
    "SIGHUP, 141 by SIGPIPE).\n");

struct OptionSpec {
    QChar shortName;  // null when there is none
    QString longName;
    bool takesArgument;
};

const OptionSpec kOptions[] = {
    {QLatin1Char('o'), QStringLiteral("output-dir"), true},
    {QLatin1Char('r'), QStringLiteral("keep-tree"), false},
    {QLatin1Char('n'), QStringLiteral("no-clobber"), false},
    {QLatin1Char('q'), QStringLiteral("quiet"), false},
    {QLatin1Char('h'), QStringLiteral("help"), false},
    {QChar(), QStringLiteral("version"), false},
    {QChar(), QStringLiteral("convert"), false},
};

const OptionSpec* FindShort(QChar name) {
    for (const OptionSpec& spec : kOptions) {
        if (!spec.shortName.isNull() && spec.shortName == name) {
            return &spec;
        }
    }
    return nullptr;
}

const OptionSpec* FindLong(const QString& name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.longName == name) {
            return &spec;
        }
    }
    return nullptr;
}

// Collects the options met so far and tells when one ends the parsing.
class OptionsSeen {
public:
    // True when the option settles the command line by itself.
    bool take(const OptionSpec& spec, const QString& argument) {
        const QString& name = spec.longName;
        if (name == QStringLiteral("help") || name == QStringLiteral("version")) {
            line_.action = name == QStringLiteral("help") ? CommandLine::Action::Help
                                                          : CommandLine::Action::Version;
            return true;
        }
        if (name == QStringLiteral("convert")) {
            convert_ = true;
            return false;
        }
        if (firstConvertOption_.isEmpty()) {
            firstConvertOption_ = QStringLiteral("--") + name;
        }
        if (name == QStringLiteral("output-dir")) {
            line_.outputDir = argument;
        } else if (name == QStringLiteral("keep-tree")) {
            line_.keepTree = true;
        } else if (name == QStringLiteral("no-clobber")) {
            line_.noClobber = true;
        } else {
            line_.quiet = true;
        }
        return false;
    }

    void addPath(const QString& path) { line_.paths.append(path); }

    std::variant<CommandLine, UsageError> result() const {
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
        return line_;
    }

private:
    CommandLine line_;
    bool convert_ = false;
    QString firstConvertOption_;
};

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int ReportUsageError(const QString& message) {
    Print(stderr, QStringLiteral("orvandel: ") + ShownText(message) +
                      QStringLiteral("\nTry 'orvandel --help' for more information.\n"));
    return kUsageStatus;
}

// A path from the terminal as the program's paths are: absolute, cleaned,
// without a trailing "/" ("/" stays the root), every byte of the name kept.
QString AbsolutePath(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(path);
    }
    QByteArray current(PATH_MAX, '\0');
    if (::getcwd(current.data(), current.size()) == nullptr) {
        return QDir::cleanPath(QLatin1Char('/') + path);
    }
    return QDir::cleanPath(platform::DecodeFileName(current.constData()) + QLatin1Char('/') + path);
}

}  // namespace

bool WantsCommandLine(int argc, const char* const argv[]) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--") {
            return false;
        }
        // A lone "-" is a name; anything else starting with "-" is an option,
        // which the window would show as a file.
        if (argument.startsWith('-') && argument.size() > 1) {
            return true;
        }
    }
    return false;
}

std::variant<CommandLine, UsageError> ParseCommandLine(const QStringList& arguments) {
    OptionsSeen seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QStringLiteral("--")) {
            for (++i; i < arguments.size(); ++i) {
                seen.addPath(arguments.at(i));
            }
            break;
        }
        if (argument.startsWith(QStringLiteral("--"))) {
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            const OptionSpec* spec = FindLong(name);
            if (spec == nullptr) {
                return UsageError{QStringLiteral("unrecognized option '--%1'").arg(name)};
            }
            QString value;
            if (spec->takesArgument) {
                if (equals >= 0) {
                    value = argument.mid(equals + 1);
                } else if (i + 1 < arguments.size()) {
                    value = arguments.at(++i);
                } else {
                    return UsageError{
                        QStringLiteral("option '--%1' requires an argument").arg(name)};
                }
            } else if (equals >= 0) {
                return UsageError{
                    QStringLiteral("option '--%1' doesn't allow an argument").arg(name)};
            }
            if (seen.take(*spec, value)) {
                return seen.result();
            }
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            for (qsizetype k = 1; k < argument.size(); ++k) {
                const OptionSpec* spec = FindShort(argument.at(k));
                if (spec == nullptr) {
                    return UsageError{QStringLiteral("invalid option -- '%1'").arg(argument.at(k))};
                }
                QString value;
                if (spec->takesArgument) {
                    if (k + 1 < argument.size()) {
                        value = argument.mid(k + 1);
                    } else if (i + 1 < arguments.size()) {
                        value = arguments.at(++i);
                    } else {
                        return UsageError{QStringLiteral("option requires an argument -- '%1'")
                                              .arg(spec->shortName)};
                    }
                    k = argument.size();
                }
                if (seen.take(*spec, value)) {
                    return seen.result();
                }
            }
        } else {
            seen.addPath(argument);
        }
    }
    return seen.result();
}

int RunCommandLine(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvandel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANDEL_VERSION));

    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(platform::DecodeFileName(argv[i]));
    }
    const auto parsed = ParseCommandLine(arguments);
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
        line.outputDir = AbsolutePath(given);
        const std::optional<bool> isFolder = app::IsFolder(*line.outputDir);
        if (given.isEmpty() || !isFolder) {
            return ReportUsageError(QStringLiteral("output folder '%1' does not exist").arg(given));
        }
        if (!*isFolder) {
            return ReportUsageError(
                QStringLiteral("output folder '%1' is not a folder").arg(given));
        }
    }
    for (QString& path : line.paths) {
        path = AbsolutePath(path);
    }
    return RunConversion(line);
}

}  // namespace cli
