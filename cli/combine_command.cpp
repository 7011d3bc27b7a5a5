/*
 * Builds one multi-page TIFF from every picture the command line names, stopping at the first
 * check that fails. RunCombine starts the codec and gathers the pages. It refuses to write when a
 * folder was not walked or there is no page, and with -n it leaves a complete target alone;
 * otherwise WriteDocument runs. WriteDocument reads every page's header, then creates a
 * TiffDocumentWriter and adds the pages in order. An Outcome carries the result through syncing,
 * the manifest and the summary, and only Combined or LeftAlone exit with 0. A stop seen at any
 * stage turns into Stopped rather than a reported failure.
 */
#include "cli/combine_command.h"

#include "app/path_helpers.h"
#include "cli/manifest.h"
#include "cli/progress_line.h"
#include "cli/stop_signals.h"
#include "cli/terminal_lines.h"
#include "cli/terminal_text.h"
#include "engine/codec_startup.h"
#include "engine/conversion.h"
#include "engine/jpeg_decoder.h"
#include "engine/jpeg_to_tiff.h"
#include "engine/picture.h"
#include "engine/tiff_document.h"
#include "engine/tiff_io.h"
#include "platform/file_name.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace cli {

namespace {

// The pictures of the paths in order: a folder gives what the terminal's
// conversion takes from it, anything else is a picture as it is named. A
// folder left out would leave the document without its pictures, so each
// fails it.
QStringList PagesOf(const QStringList& paths, TerminalReports& reports) {
    QStringList pages;
    // Only each source's file is kept; anything SourcesOf reports goes into reports, which
    // RunCombine checks before it writes anything.
    for (const Source& source : SourcesOf(paths, reports)) {
        pages.append(source.file);
    }
    return pages;
}

// A failure's line: the page's, or the document's when no page is to blame.
void PrintPageFailure(const QString& page, const QString& target,
                      const platform::RuntimeError& error) {
    // WriteDocument passes an empty page before the first page and after the last one, so the
    // failure then falls on the target.
    PrintFailure(engine::FailedOutcome({page, target}, error));
}

void PrintLine(const QByteArray& line) {
    // fwrite with the array's size writes every byte of the line, so a zero byte in a name does
    // not cut it short as fputs would.
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

QString Seconds(const QElapsedTimer& clock) {
    // Milliseconds to seconds with one decimal: 4237 ms gives "4.2".
    return QString::number(static_cast<double>(clock.elapsed()) / 1000, 'f', 1);
}

// The target shown as the terminal's lines show paths.
void PrintSummary(const QString& before, const QString& target, const QElapsedTimer& clock,
                  const QString& after = {}) {
    // With before "combined 3 pages into ", after ", verified," and 4237 ms, this prints "combined
    // 3 pages into OUT, verified, in 4.2 s".
    PrintLine(before.toLocal8Bit() + platform::EncodeFileName(ShownPath(target)) +
              after.toLocal8Bit() + QStringLiteral(" in %1 s\n").arg(Seconds(clock)).toLocal8Bit());
}

// The pages' headers, each read before any page is decoded; none when one
// cannot be read, which is reported.
std::optional<std::vector<engine::Picture>> HeadersOf(const QStringList& pages,
                                                      const QString& target) {
    std::vector<engine::Picture> headers;
    headers.reserve(static_cast<std::size_t>(pages.size()));
    for (const QString& page : pages) {
        // Checked before each header, so a stop during a long list ends the run without reading
        // the rest; the caller tells this apart from a failure by asking StopRequested again.
        if (StopRequested()) {
            return std::nullopt;
        }
        try {
            // Every header is read first because the writer is constructed with all of them,
            // before any page is decoded.
            headers.push_back(engine::ReadJpegFileHeader(page));
        } catch (const platform::RuntimeError& error) {
            PrintPageFailure(page, target, error);
            return std::nullopt;
        }
    }
    return headers;
}

enum class Outcome { Combined, LeftAlone, Failed, Stopped };

// Writes the document; every failure is reported here.
Outcome WriteDocument(const CommandLine& line, const QStringList& pages, const QString& target,
                      qsizetype& warnedPages, bool& verified) {
    std::optional<std::vector<engine::Picture>> headers = HeadersOf(pages, target);
    if (!headers) {
        // HeadersOf has already printed a failure, and a stop prints nothing, so the two cases
        // need different outcomes.
        return StopRequested() ? Outcome::Stopped : Outcome::Failed;
    }
    const platform::OutputFileOptions options = engine::TiffTargetOptions({}, line.noClobber);
    // Declared outside the try so that both catch blocks can name the page that was being added.
    QString page;  // the one being added, which a failure names
    ProgressLine progress(pages.size());
    try {
        engine::TiffDocumentWriter document(target, std::move(*headers), options);
        if (line.verify) {
            // Asked for before any page is added; the result is read through verified() only after
            // finish succeeds.
            document.verifyOnComplete();
        }
        engine::JpegDecodeOptions decode;
        // The decode sees the same stop flag, so Ctrl-C can end a long page's decode.
        decode.stopRun = &StopFlag();
        for (qsizetype i = 0; i < pages.size(); ++i) {
            page = pages.at(i);
            progress.show(i, i, app::GetFileName(page));
            const engine::Picture picture = document.addJpegPage(page, decode);
            if (picture.warnings.any()) {
                // Cleared before the warning is printed so the two do not share a line; the next
                // show draws the progress again.
                progress.clear();
                PrintWarning(page, picture.warnings);
                ++warnedPages;
            }
        }
        // Cleared so that a failure in finish names the document, not the last page.
        page.clear();
        progress.clear();
        // A stop that let the loop run out is caught before finish, so a stopped run never
        // completes the document.
        if (StopRequested()) {
            return Outcome::Stopped;  // the document is given up as it goes
        }
        document.finish();
        verified = document.verified();
        return Outcome::Combined;
    } catch (const platform::RuntimeError& error) {
        progress.clear();
        // A failure that a stop caused is not reported as a failure.
        if (StopRequested()) {
            return Outcome::Stopped;
        }
        // With -n, a file that already exists at this point counts as complete, not failed.
        if (line.noClobber && error.number() == platform::error_number::kFileAlreadyExists) {
            return Outcome::LeftAlone;  // another run completed it meanwhile
        }
        PrintPageFailure(page, target, error);
    } catch (const std::bad_alloc&) {
        progress.clear();
        // Running out of memory is reported in the same form as the writer's own errors.
        PrintPageFailure(
            page, target,
            platform::RuntimeError(platform::error_number::kOutOfMemory,
                                   platform::DescriptionOf(platform::error_number::kOutOfMemory)));
    }
    // Reached only from the two catch blocks, after the failure has been printed.
    return Outcome::Failed;
}

}  // namespace

int RunCombine(const CommandLine& line) {
    QElapsedTimer clock;
    clock.start();
    // Held for the whole run; received() gives the signal's number, or 0 when none came.
    const StopSignals stop;
    const QString& target = *line.combine;
    engine::LibraryCodecStartup codec;
    if (!StartCodec(codec)) {
        return 1;
    }

    TerminalReports reports;
    const QStringList pages = PagesOf(line.paths, reports);
    Outcome outcome = Outcome::Failed;
    qsizetype warned = 0;
    bool verified = false;
    // The order matters: a stop wins, then a folder that was not walked, then an empty list, then
    // the -n check. Only after all of them does anything get written.
    if (stop.received() != 0) {
        outcome = Outcome::Stopped;
    } else if (reports.count > 0) {
        PrintError(target, QStringLiteral("not written: a folder was not walked"));
    } else if (pages.isEmpty()) {
        PrintError(target, QStringLiteral("not written: there is no picture to combine"));
    } else if (line.noClobber && engine::LeftAloneByNoClobber(target)) {
        outcome = Outcome::LeftAlone;
    } else {
        outcome = WriteDocument(line, pages, target, warned, verified);
    }
    // The document is on the disk before the summary says so.
    if (outcome == Outcome::Combined) {
        // Each folder whose new names could not be synced is printed on its own line, and any one
        // of them fails the run.
        for (const platform::UnsyncedFolder& folder : platform::SyncNewNamesTellingEach()) {
            PrintError(target, UnsyncedReason(folder));
            outcome = Outcome::Failed;
        }
    }
    // The manifest is written whatever the outcome; the target is listed in it only when combined.
    if (line.manifest) {
        Manifest manifest(*line.manifest);
        if (outcome == Outcome::Combined) {
            if (!manifest.add(
                    platform::OutputPathOf(target).value_or(platform::EncodeFileName(target)))) {
                PrintError(target, QStringLiteral("not listed in the manifest: ") +
                                       QString::fromLocal8Bit(std::strerror(errno)));
                outcome = Outcome::Failed;
            }
        }
        if (const std::optional<platform::RuntimeError> error = manifest.write()) {
            PrintFailure(engine::FailedOutcome({QString(), manifest.file()}, *error));
            // A manifest that cannot be written fails a combined run but leaves Stopped, LeftAlone
            // or Failed as they were.
            outcome = outcome == Outcome::Combined ? Outcome::Failed : outcome;
        }
    }
    codec.shutdown();
    if (!line.quiet && outcome == Outcome::Combined) {
        // For example, 3 pages with one warned give "combined 3 pages (1 with warnings) into OUT
        // in 2.0 s".
        PrintSummary(
            QStringLiteral("combined %1 %2%3 into ")
                .arg(pages.size())
                .arg(pages.size() == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
                .arg(warned > 0 ? QStringLiteral(" (%1 with warnings)").arg(warned) : QString()),
            target, clock, verified ? QStringLiteral(", verified,") : QString());
    } else if (!line.quiet && outcome == Outcome::LeftAlone) {
        PrintSummary(QStringLiteral("skipped, complete already: "), target, clock);
    }
    if (stop.received() != 0) {
        // Called last, so a stopped run has written its manifest and summary before it ends by the
        // signal.
        EndBySignal(stop.received());
    }
    return outcome == Outcome::Combined || outcome == Outcome::LeftAlone ? 0 : 1;
}

}  // namespace cli
