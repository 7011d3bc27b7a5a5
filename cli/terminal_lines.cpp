/*
 * Turns the run's failures, warnings and walk reports into lines on standard error, each starting
 * "orvandel: ". Paths go through ShownPath and free text through ShownText, so that no name can
 * act on the terminal. PrintFailure chooses which path a failure is told on. TerminalReports
 * counts each line it prints, and SourcesOf sets its folder before each walk so that reports name
 * that folder.
 */
#include "cli/terminal_lines.h"

#include "app/path_helpers.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "folders/add_all_listing.h"
#include "platform/file_name.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <cstdio>

namespace cli {

namespace {

// The bytes go out unchanged: a path is already the file system's bytes from EncodeFileName, and
// the rest is UTF-8.
void PrintLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

}  // namespace

void PrintError(const QString& text) {
    PrintLine((QStringLiteral("orvandel: ") + ShownText(text) + QLatin1Char('\n')).toUtf8());
}

void PrintError(const QString& path, const QString& reason) {
    PrintLine(QByteArrayLiteral("orvandel: ") + platform::EncodeFileName(ShownPath(path)) +
              QByteArrayLiteral(": ") + ShownText(reason).toUtf8() + '\n');
}

void PrintWarning(const QString& source, const engine::DecodeWarnings& warnings) {
    const QString reason = QStringLiteral("converted as decoded; libjpeg reported: ") +
                           QString::fromLocal8Bit(warnings.first.c_str());
    PrintLine(QByteArrayLiteral("orvandel: warning: ") +
              platform::EncodeFileName(ShownPath(source)) + QByteArrayLiteral(": ") +
              ShownText(reason).toUtf8() + '\n');
}

void PrintFailure(const engine::Outcome& outcome) {
    // When the outcome has no source, the target names the failure.
    const QString& named = outcome.source.isEmpty() ? outcome.target : outcome.source;
    if (outcome.about == engine::FailedFile::source) {
        PrintError(named, outcome.reason);
    } else if (!outcome.detail.isEmpty()) {
        PrintError(outcome.target, outcome.reason);
    } else {
        PrintError(named,
                   outcome.reason + QStringLiteral(": cannot write ") + ShownPath(outcome.target));
    }
}

QString UnsyncedReason(const platform::UnsyncedFolder& folder) {
    return platform::DescriptionOf(folder.number) + QStringLiteral(": cannot sync the folder ") +
           ShownPath(platform::DecodeFileName(folder.folder)) +
           (folder.detail.isEmpty() ? QString() : QStringLiteral(": ") + folder.detail) +
           QStringLiteral("; the file was left there");
}

// The two fallbacks differ, an empty array against one NUL byte, so two paths with no output path
// compare equal only when their texts match.
bool IsSameOutput(const QString& one, const QString& other) {
    return one == other || (platform::OutputPathOf(one).value_or(QByteArray()) ==
                            platform::OutputPathOf(other).value_or(QByteArray("\0", 1)));
}

bool StartCodec(engine::CodecStartup& codec) {
    bool works = false;
    // A throwing start prints its description, and then the general line too, since works stays
    // false.
    try {
        works = codec.start();
    } catch (const platform::RuntimeError& error) {
        PrintError(error.description());
    }
    if (!works) {
        PrintError(QStringLiteral("the JPEG decoder or the TIFF encoder does not work here"));
    }
    return works;
}

void TerminalReports::report(const platform::RuntimeError& error, const QString&, int) {
    // Names the folder SourcesOf set; the other two arguments go unused.
    PrintError(folder, error.description());
    ++count;
}

void TerminalReports::folderLeftOut(const QString& left, const QString& reason) {
    PrintError(left, QStringLiteral("folder not walked: ") + reason);
    ++count;
}

QList<Source> SourcesOf(const QStringList& paths, TerminalReports& reports) {
    QList<Source> sources;
    for (const QString& path : paths) {
        if (StopRequested()) {
            break;
        }
        // A path whose folder check fails or errs is taken as a file.
        if (app::IsFolder(path).value_or(false)) {
            // Set before the walk, so that each report made during it names this folder.
            reports.folder = path;
            const auto leftOut = [&reports](const QString& left, const QString& reason) {
                reports.folderLeftOut(left, reason);
            };
            for (const QString& file :
                 folders::FilesAddAllTakesUnder(path, reports, StopRequested, leftOut)) {
                sources.append({file, path});
            }
        } else {
            sources.append({path, QString()});
        }
    }
    return sources;
}

}  // namespace cli
