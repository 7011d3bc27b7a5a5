#include "cli/convert_command.h"

#include "app/error_report.h"
#include "app/path_helpers.h"
#include "cli/command_line.h"
#include "cli/manifest.h"
#include "cli/outputs_of_run.h"
#include "cli/progress_line.h"
#include "cli/stop_signals.h"
#include "cli/terminal_lines.h"
#include "cli/terminal_text.h"
#include "convert/output_path.h"
#include "engine/codec_startup.h"
#include "engine/conversion.h"
#include "engine/picture.h"
#include "engine/tiff_encoder.h"
#include "folders/add_all_listing.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

struct Tally {
    qsizetype converted = 0;
    qsizetype warned = 0;  // of those converted
    qsizetype skipped = 0;
    qsizetype failed = 0;
    std::optional<qsizetype> verified;  // of those converted, with --verify
};

// Where --keep-tree puts a source's TIFF below the output folder, as cp -r
// puts a copy: the walked folder's own name, then the folders between it and
// the file. Empty for a PATH that is a file.
QString TreeFolderOf(const Source& source) {
    if (source.walkedFolder.isEmpty()) {
        return {};
    }
    const QString& walked = source.walkedFolder;
    const QString below =
        source.file.mid(walked.endsWith(QLatin1Char('/')) ? walked.size() : walked.size() + 1);
    const QString name = walked.mid(walked.lastIndexOf(QLatin1Char('/')) + 1);
    const QString between = below.left(std::max<qsizetype>(0, below.lastIndexOf(QLatin1Char('/'))));
    QStringList parts;
    for (const QString& part : {name, between}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(QLatin1Char('/'));
}

// One source and the TIFF it makes, decided before anything is converted.
struct Item {
    QString source;
    QString target;
    QString treeFolder;         // below the output folder, made at the item's turn
    qsizetype firstClaim = -1;  // the earlier item whose target has the same path
};

QList<Item> PlanOf(const QList<Source>& sources, const CommandLine& line) {
    QList<Item> plan;
    QHash<QString, qsizetype> claims;
    for (const Source& source : sources) {
        Item item{source.file, QString(),
                  line.keepTree && line.outputDir ? TreeFolderOf(source) : QString()};
        QString folder = line.outputDir.value_or(app::GetFolderPart(source.file));
        if (!item.treeFolder.isEmpty()) {
            folder += QLatin1Char('/') + item.treeFolder;
        }
        item.target = app::CollapseBackslashes(convert::OutputPathFor(source.file, folder));
        item.firstClaim = claims.value(item.target, -1);
        if (item.firstClaim < 0) {
            claims.insert(item.target, plan.size());
        }
        plan.append(item);
    }
    return plan;
}

// An open folder, held only to make and open what is below it.
class FolderHandle {
public:
    explicit FolderHandle(int descriptor) : descriptor_(descriptor) {}
    ~FolderHandle() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FolderHandle(FolderHandle&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FolderHandle& operator=(FolderHandle&& other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Why the name below the folder could not be opened as a folder.
QString NotAFolderReason(const FolderHandle& parent, const QByteArray& name, int error) {
    struct stat status {};
    if (::fstatat(parent.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            return QStringLiteral("a symbolic link is in its place");
        }
        if (!S_ISDIR(status.st_mode)) {
            return QStringLiteral("a file is in its place");
        }
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

struct FolderFailure {
    QString folder;
    QString reason;
};

// Makes the folders of the relative path below the output folder that are not
// there yet, as mkdir -p does (their mode from the umask). A symbolic link
// below the output folder is never followed, so nothing is made or written
// outside it.
std::optional<FolderFailure> MakeTreeFolder(const QString& outputDir, const QString& relative,
                                            OutputsOfRun& outputs) {
    FolderHandle folder(::open(platform::EncodeFileName(outputDir).constData(), kFolderFlags));
    if (!folder.isOpen()) {
        return FolderFailure{outputDir, QString::fromLocal8Bit(std::strerror(errno))};
    }
    QString path = outputDir;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = platform::EncodeFileName(part);
        if (::mkdirat(folder.get(), name.constData(), 0777) == 0) {
            platform::NoteNewName(platform::EncodeFileName(path.section(QLatin1Char('/'), 0, -2)));
            outputs.madeFolder(platform::EncodeFileName(path));
        } else if (errno != EEXIST) {
            return FolderFailure{path, QString::fromLocal8Bit(std::strerror(errno))};
        }
        FolderHandle below(::openat(folder.get(), name.constData(), kFolderFlags | O_NOFOLLOW));
        if (!below.isOpen()) {
            return FolderFailure{path, NotAFolderReason(folder, name, errno)};
        }
        folder = std::move(below);
    }
    return std::nullopt;
}

void PrintSummary(const Tally& tally, const QElapsedTimer& clock) {
    const QString summary =
        QStringLiteral("converted %1%2, skipped %3, failed %4%5 in %6 s\n")
            .arg(tally.converted)
            .arg(tally.warned > 0 ? QStringLiteral(" (%1 with warnings)").arg(tally.warned)
                                  : QString())
            .arg(tally.skipped)
            .arg(tally.failed)
            .arg(tally.verified ? QStringLiteral(", verified %1").arg(*tally.verified) : QString())
            .arg(QString::number(static_cast<double>(clock.elapsed()) / 1000, 'f', 1));
    std::fputs(summary.toLocal8Bit().constData(), stderr);
}

// The terminal's run of the plan: each item's outcome becomes its lines on
// standard error and its count in the summary.
class TerminalRun {
public:
    TerminalRun(const CommandLine& line, const QList<Item>& plan, qsizetype failedBefore)
        : line_(line), plan_(plan), progress_(plan.size()) {
        tally_.failed = failedBefore;
        if (line.manifest) {
            manifest_.emplace(*line.manifest);
        }
        if (line_.verify) {
            tally_.verified = 0;
        }
    }

    void convertAll(const StopSignals& stop) {
        // Ends every load started ahead before a signal ends the process.
        engine::ConversionRun run(line_.noClobber, &StopFlag());
        if (line_.verify) {
            run.lookAhead().verifyEach();
        }
        for (qsizetype i = 0; i < plan_.size() && stop.received() == 0; ++i) {
            progress_.show(i, i - tally_.skipped, app::GetFileName(plan_.at(i).source));
            if (const std::optional<engine::Outcome> outcome = convertItem(run, i)) {
                if (!outcome->converted() && stop.received() != 0) {
                    break;  // the picture was given up, nothing of it left
                }
                tell(i, *outcome);
            }
        }
        progress_.clear();
    }

    // What is counted converted is on the disk before the summary says so;
    // an output whose name may not be is a failure, though its file stays.
    void tellUnsyncedFolders() {
        QSet<qsizetype> unsure;
        for (const platform::UnsyncedFolder& folder : platform::SyncNewNamesTellingEach()) {
            const QList<qsizetype> items = outputs_.writtenInto(folder.folder);
            if (items.isEmpty()) {
                PrintError(folder.description);
                ++tally_.failed;
            }
            const QString reason = UnsyncedReason(folder);
            for (const qsizetype item : items) {
                if (!unsure.contains(item)) {
                    unsure.insert(item);
                    --tally_.converted;
                    if (warnedItems_.contains(item)) {
                        --tally_.warned;
                    }
                    if (verifiedItems_.contains(item)) {
                        --*tally_.verified;
                    }
                    failWith(plan_.at(item).target, reason);
                    if (manifest_) {
                        manifest_->remove(WrittenFileOf(plan_.at(item).target));
                    }
                }
            }
        }
    }

    // The manifest lists what the summary counts converted, once that is on the disk.
    void writeManifest() {
        if (!manifest_) {
            return;
        }
        if (const std::optional<platform::RuntimeError> error = manifest_->write()) {
            PrintFailure(engine::FailedOutcome({QString(), manifest_->file()}, *error));
            ++tally_.failed;
        }
    }

    const Tally& tally() const { return tally_; }

private:
    static engine::Job JobOf(const Item& item) { return {item.source, item.target}; }

    // The file a TIFF went into, its links followed as the writer followed them.
    static QByteArray WrittenFileOf(const QString& target) {
        return platform::OutputPathOf(target).value_or(platform::EncodeFileName(target));
    }

    // The outcome of the item's conversion, or none when the item is told of
    // already.
    std::optional<engine::Outcome> convertItem(engine::ConversionRun& run, qsizetype i) {
        const Item& item = plan_.at(i);
        if (item.firstClaim >= 0) {
            failCollision(item, item.firstClaim);
            return std::nullopt;
        }
        if (const std::optional<qsizetype> first = outputs_.claimOf(item.target)) {
            failCollision(item, *first);
            return std::nullopt;
        }
        const engine::Job job = JobOf(item);
        if (run.leavesAlone(job)) {
            ++tally_.skipped;
            outputs_.claim(item.target, i);
            return std::nullopt;
        }
        if (!folderReady(item)) {
            if (const auto failure = MakeTreeFolder(*line_.outputDir, item.treeFolder, outputs_)) {
                failWith(item.target, QStringLiteral("cannot make the folder ") +
                                          ShownPath(failure->folder) + QStringLiteral(": ") +
                                          failure->reason);
                return std::nullopt;
            }
            treeFoldersMade_.insert(item.treeFolder);
        }
        run.start(job);
        startAhead(run, i);
        return run.finish(job);
    }

    void startAhead(engine::ConversionRun& run, qsizetype current) {
        run.startAhead(current, plan_.size() - 1,
                       [this, &run](qsizetype next) -> std::optional<engine::Job> {
                           const Item& ahead = plan_.at(next);
                           if (ahead.firstClaim >= 0 || !folderReady(ahead) ||
                               leftAloneAsSeenAhead(run, next)) {
                               return std::nullopt;
                           }
                           return JobOf(ahead);
                       });
    }

    // Whether to load an item ahead is asked at every turn before its own;
    // libtiff need not read its target more than once for that. At the
    // item's turn it is asked anew.
    bool leftAloneAsSeenAhead(const engine::ConversionRun& run, qsizetype item) {
        const auto known = leftAloneAhead_.constFind(item);
        return known != leftAloneAhead_.constEnd()
                   ? *known
                   : *leftAloneAhead_.insert(item, run.leavesAlone(JobOf(plan_.at(item))));
    }

    // A load ahead begins its file in the target's folder, which must be there.
    bool folderReady(const Item& item) const {
        return item.treeFolder.isEmpty() || treeFoldersMade_.contains(item.treeFolder);
    }

    void tell(qsizetype i, const engine::Outcome& outcome) {
        const Item& item = plan_.at(i);
        switch (outcome.kind) {
            case engine::OutcomeKind::skipped:
                ++tally_.skipped;
                outputs_.claim(item.target, i);
                return;
            case engine::OutcomeKind::converted:
                outputs_.claim(item.target, i);
                // A file the manifest cannot list is not counted done, though it stays.
                if (manifest_ && !manifest_->add(WrittenFileOf(item.target))) {
                    failWith(item.target, QStringLiteral("not listed in the manifest: ") +
                                              QString::fromLocal8Bit(std::strerror(errno)));
                    return;
                }
                outputs_.written(item.target, i);
                ++tally_.converted;
                if (outcome.warnings.any()) {
                    progress_.clear();
                    PrintWarning(item.source, outcome.warnings);
                    ++tally_.warned;
                    warnedItems_.insert(i);
                }
                if (tally_.verified && outcome.picture && outcome.picture->tiffFile &&
                    outcome.picture->tiffFile->verified()) {
                    ++*tally_.verified;
                    verifiedItems_.insert(i);
                }
                return;
            case engine::OutcomeKind::failed:
                tellFailure(outcome);
                return;
        }
    }

    void tellFailure(const engine::Outcome& outcome) {
        progress_.clear();
        PrintFailure(outcome);
        ++tally_.failed;
    }

    void failWith(const QString& path, const QString& reason) {
        progress_.clear();
        PrintError(path, reason);
        ++tally_.failed;
    }

    void failCollision(const Item& item, qsizetype first) {
        failWith(item.source, QStringLiteral("not converted: ") +
                                  ShownPath(plan_.at(first).source) +
                                  QStringLiteral(" makes the same file ") + ShownPath(item.target));
    }

    const CommandLine& line_;
    const QList<Item>& plan_;
    Tally tally_;
    QSet<qsizetype> warnedItems_;    // converted with a warning, by plan index
    QSet<qsizetype> verifiedItems_;  // converted and read back, by plan index
    ProgressLine progress_;
    QHash<qsizetype, bool> leftAloneAhead_;
    OutputsOfRun outputs_;
    QSet<QString> treeFoldersMade_;
    std::optional<Manifest> manifest_;
};

}  // namespace

int RunConversion(const CommandLine& line) {
    QElapsedTimer clock;
    clock.start();
    const StopSignals stop;
    engine::LibraryCodecStartup codec;
    if (!StartCodec(codec)) {
        return 1;
    }

    TerminalReports reports;
    const QList<Item> plan = PlanOf(SourcesOf(line.paths, reports), line);
    if (line.manifest) {
        for (const Item& item : plan) {
            if (IsSameOutput(item.target, *line.manifest)) {
                return ReportUsageError(UsageError{
                    QStringLiteral("manifest '%1' cannot be written: it is the TIFF file of %2")
                        .arg(ShownPath(*line.manifest), ShownPath(item.source))});
            }
        }
    }
    TerminalRun run(line, plan, reports.count);
    run.convertAll(stop);
    run.tellUnsyncedFolders();
    run.writeManifest();
    codec.shutdown();
    if (!line.quiet) {
        PrintSummary(run.tally(), clock);
    }
    if (stop.received() != 0) {
        EndBySignal(stop.received());
    }
    return run.tally().failed > 0 ? 1 : 0;
}

}  // namespace cli
