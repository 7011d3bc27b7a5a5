#include "cli/convert_command.h"

#include "app/path_helpers.h"
#include "cli/progress_line.h"
#include "cli/stop_signals.h"
#include "convert/convert_file.h"
#include "convert/look_ahead.h"
#include "convert/save_as_any.h"
#include "folders/add_all_listing.h"
#include "platform/codec/codec_startup.h"
#include "platform/codec/tiff_io.h"
#include "platform/dialogs.h"
#include "platform/file_name.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <QElapsedTimer>

#include <cstdio>
#include <new>

#include <sys/stat.h>

namespace cli {

namespace {

void PrintError(const QString& text) {
    std::fputs((QStringLiteral("orvandel: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
}

// The path as the file system's bytes, so that it can be pasted back into a command.
void PrintError(const QString& path, const QString& reason) {
    const QByteArray line = QByteArrayLiteral("orvandel: ") + platform::EncodeFileName(path) +
                            QByteArrayLiteral(": ") + reason.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

// The walk reports what it did not expect through message boxes; here each
// becomes one line on standard error naming the folder being walked: the
// report's first line, its reason.
class TerminalReports final : public platform::Dialogs {
public:
    platform::MessageAnswer messageBox(QWidget*,
                                       const platform::MessageBoxRequest& request) override {
        PrintError(folder, request.text.section(QLatin1Char('\r'), 0, 0));
        ++count;
        return request.buttons == platform::MessageButtons::YesNo ? platform::MessageAnswer::No
                                                                  : platform::MessageAnswer::Ok;
    }
    // Nobody is there to answer a dialog: each is cancelled.
    QString openFiles(QWidget*, const platform::OpenFilesRequest&) override { return {}; }
    QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }

    QString folder;
    qsizetype count = 0;
};

struct Tally {
    qsizetype converted = 0;
    qsizetype skipped = 0;
    qsizetype failed = 0;
};

// What -n leaves alone: a complete TIFF, and a link that leads nowhere, which
// is not this run's to write through. An empty or cut-short TIFF (a run cut
// off by a crash) is converted again; anything else there is refused by the
// writer's rules as usual.
bool OutputDone(const QString& target) {
    const QByteArray path = platform::EncodeFileName(target);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) {
        return false;
    }
    if (S_ISLNK(status.st_mode) && ::stat(path.constData(), &status) != 0) {
        return true;
    }
    return platform::codec::IsCompleteTiffFile(path);
}

// The files of the paths in order: a folder gives what "Add All" would take
// from it, anything else is taken as a file to convert as it is named.
QStringList SourcesOf(const QStringList& paths, TerminalReports& reports) {
    QStringList sources;
    for (const QString& path : paths) {
        if (StopRequested()) {
            break;
        }
        if (app::IsFolder(path).value_or(false)) {
            reports.folder = path;
            sources.append(folders::FilesAddAllTakesUnder(path, reports, nullptr, StopRequested));
        } else {
            sources.append(path);
        }
    }
    return sources;
}

// The error's description without the path the line already names: the
// source's " (PATH)", or a write error's "cannot write PATH: ", whose line
// names the file written.
struct FailureLine {
    QString path;
    QString reason;
};

FailureLine FailureLineOf(const QString& source, const QString& target,
                          const QString& description) {
    const QString written = QStringLiteral("cannot write ") + target + QStringLiteral(": ");
    if (description.contains(written)) {
        return {target, QString(description).remove(written)};
    }
    return {source, QString(description).remove(QStringLiteral(" (") + source + QLatin1Char(')'))};
}

void PrintSummary(const Tally& tally, const QElapsedTimer& clock) {
    const QString summary =
        QStringLiteral("converted %1, skipped %2, failed %3 in %4 s\n")
            .arg(tally.converted)
            .arg(tally.skipped)
            .arg(tally.failed)
            .arg(QString::number(static_cast<double>(clock.elapsed()) / 1000, 'f', 1));
    std::fputs(summary.toLocal8Bit().constData(), stderr);
}

}  // namespace

int RunConversion(const CommandLine& line) {
    QElapsedTimer clock;
    clock.start();
    const StopSignals stop;
    platform::codec::LibraryCodecStartup codec;
    bool codecWorks = false;
    try {
        codecWorks = codec.start();
    } catch (const platform::RuntimeError& error) {
        PrintError(error.description());
    }
    if (!codecWorks) {
        PrintError(QStringLiteral("the JPEG decoder or the TIFF encoder does not work here"));
        return 1;
    }

    TerminalReports reports;
    const QStringList sources = SourcesOf(line.paths, reports);
    Tally tally;
    tally.failed = reports.count;
    ProgressLine progress(sources.size());
    const auto fail = [&](const QString& source, const QString& target,
                          const QString& description) {
        progress.clear();
        const FailureLine failure = FailureLineOf(source, target, description);
        PrintError(failure.path, failure.reason);
        ++tally.failed;
    };
    const auto targetOf = [&](const QString& source) {
        const QString folder = line.outputDir.value_or(app::GetFolderPart(source));
        return app::CollapseBackslashes(convert::OutputPathFor(source, folder));
    };
    const auto skipped = [&](const QString& target) {
        return line.noClobber && OutputDone(target);
    };
    {
        // Ends every load started ahead before a signal ends the process.
        convert::LookAhead lookAhead(convert::LookAhead::DefaultInFlight(), line.noClobber);
        for (qsizetype i = 0; i < sources.size() && stop.received() == 0; ++i) {
            const QString& source = sources.at(i);
            progress.show(i, i - tally.skipped,
                          platform::DisplayFileName(app::GetFileName(source)));
            const QString target = targetOf(source);
            if (skipped(target)) {
                ++tally.skipped;
                continue;
            }
            lookAhead.start(source, target);
            for (qsizetype next = i + 1;
                 next < sources.size() && next <= i + lookAhead.depth() && lookAhead.room() > 0;
                 ++next) {
                const QString nextTarget = targetOf(sources.at(next));
                if (!skipped(nextTarget)) {
                    lookAhead.start(sources.at(next), nextTarget);
                }
            }
            try {
                const platform::codec::Picture picture = lookAhead.take(source, target);
                convert::SaveBitmapAs(&picture, target, convert::kTiffMime);
                ++tally.converted;
            } catch (const platform::RuntimeError& error) {
                if (error.number() == platform::error_number::kFileAlreadyExists) {
                    ++tally.skipped;  // another run completed it meanwhile
                    continue;
                }
                fail(source, target, error.description());
            } catch (const std::bad_alloc&) {
                fail(source, target, platform::DescriptionOf(platform::error_number::kOutOfMemory));
            }
        }
    }
    progress.clear();
    try {
        // What is counted converted is on the disk before the summary says so.
        platform::SyncNewNames();
    } catch (const platform::RuntimeError& error) {
        PrintError(error.description());
        ++tally.failed;
    }
    codec.shutdown();
    if (!line.quiet) {
        PrintSummary(tally, clock);
    }
    if (stop.received() != 0) {
        EndBySignal(stop.received());
    }
    return tally.failed > 0 ? 1 : 0;
}

}  // namespace cli
