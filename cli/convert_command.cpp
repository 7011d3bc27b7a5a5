#include "cli/convert_command.h"

#include "app/path_helpers.h"
#include "cli/progress_line.h"
#include "cli/stop_signals.h"
#include "convert/convert_file.h"
#include "folders/add_all_listing.h"
#include "platform/codec/codec_startup.h"
#include "platform/dialogs.h"
#include "platform/runtime_error.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <new>

namespace cli {

namespace {

void PrintError(const QString& text) {
    std::fputs((QStringLiteral("orvandel: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
}

// The walk reports what it did not expect through message boxes; here each
// becomes one line on standard error: the report's first line, its reason.
class TerminalReports final : public platform::Dialogs {
public:
    platform::MessageAnswer messageBox(QWidget*,
                                       const platform::MessageBoxRequest& request) override {
        PrintError(request.text.section(QLatin1Char('\r'), 0, 0));
        ++count;
        return request.buttons == platform::MessageButtons::YesNo ? platform::MessageAnswer::No
                                                                  : platform::MessageAnswer::Ok;
    }
    // Nobody is there to answer a dialog: each is cancelled.
    QString openFiles(QWidget*, const platform::OpenFilesRequest&) override { return {}; }
    QString pickFolder(QWidget*, const QString&, const QString&) override { return {}; }

    int count = 0;
};

struct Tally {
    qsizetype converted = 0;
    qsizetype skipped = 0;
    qsizetype failed = 0;
};

// Whatever the path is a file, even a dangling link, counts as there.
bool OutputExists(const QString& target) {
    const QFileInfo info(target);
    return info.exists() || info.isSymLink();
}

// The files of the paths in order: a folder gives what "Add All" would take
// from it, anything else is taken as a file to convert as it is named.
QStringList SourcesOf(const QStringList& paths, platform::Dialogs& reports,
                      const StopSignals& stop) {
    QStringList sources;
    for (const QString& path : paths) {
        if (stop.received() != 0) {
            break;
        }
        if (app::IsFolder(path).value_or(false)) {
            sources.append(folders::FilesAddAllTakesUnder(path, reports, nullptr));
        } else {
            sources.append(path);
        }
    }
    return sources;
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
    const QStringList sources = SourcesOf(line.paths, reports, stop);
    Tally tally;
    ProgressLine progress(sources.size());
    for (qsizetype i = 0; i < sources.size() && stop.received() == 0; ++i) {
        const QString& source = sources.at(i);
        progress.show(i, tally.converted + tally.failed, app::GetFileName(source));
        const QString folder = line.outputDir.value_or(app::GetFolderPart(source));
        const QString target = app::CollapseBackslashes(convert::OutputPathFor(source, folder));
        if (line.noClobber && OutputExists(target)) {
            ++tally.skipped;
            continue;
        }
        try {
            convert::ConvertFile(source, target);
            ++tally.converted;
        } catch (const platform::RuntimeError& error) {
            progress.clear();
            PrintError(source + QStringLiteral(": ") + error.description());
            ++tally.failed;
        } catch (const std::bad_alloc&) {
            progress.clear();
            PrintError(source + QStringLiteral(": ") +
                       platform::DescriptionOf(platform::error_number::kOutOfMemory));
            ++tally.failed;
        }
    }
    progress.clear();
    codec.shutdown();
    if (!line.quiet) {
        PrintSummary(tally, clock);
    }
    if (stop.received() != 0) {
        return 128 + stop.received();
    }
    return tally.failed > 0 || reports.count > 0 ? 1 : 0;
}

}  // namespace cli
