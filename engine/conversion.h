#pragma once

#include "engine/codec_library.h"
#include "engine/jpeg_decoder.h"
#include "engine/look_ahead.h"
#include "engine/picture.h"
#include "platform/runtime_error.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace engine {

// The codec library's encoder of the MIME type, ignoring case; the first
// match wins.
std::optional<QUuid> EncoderOfMime(const QString& mimeType);

// Loads the source ready to be saved with the encoder of the MIME type, into a
// file begun for the target when one is given; without such an encoder the
// source is simply decoded. Throws platform::RuntimeError about the source.
Picture LoadPictureFor(const QString& source, const QString& mimeType, const QString& target = {},
                       const JpegDecodeOptions& options = {});

// Writes the picture to the target with the encoder of the MIME type. An empty
// picture writes nothing and gives false without a lookup. A missing encoder or
// a write that fails throws platform::RuntimeError about the target.
bool SavePicture(const Picture* picture, const QString& target, const QString& mimeType);

// One source and the TIFF to make of it.
struct Job {
    QString source;
    QString target;
};

enum class OutcomeKind { converted, skipped, failed };

// The file a failure is about.
enum class FailedFile { source, target };

// What became of a job, for a front end to put in its own words.
struct Outcome {
    OutcomeKind kind = OutcomeKind::failed;
    QString source;
    QString target;
    // Of a failure: its platform::error_number, the file it is about, and its
    // standard description with what went wrong, with no path in it.
    int number = 0;
    FailedFile about = FailedFile::source;
    QString reason;
    // What went wrong with the file beyond the standard description; empty
    // when that says it all, or when the failure is about no file.
    QString detail;
    // What libjpeg reported about a picture converted all the same.
    DecodeWarnings warnings;
    // The picture loaded for the job, when one was; its file is done with.
    std::shared_ptr<const Picture> picture;

    bool converted() const { return kind == OutcomeKind::converted; }
    bool skipped() const { return kind == OutcomeKind::skipped; }
    bool failed() const { return kind == OutcomeKind::failed; }
};

// The conversion of a run of jobs, one after the other, with the loads of the
// next ones started ahead while one is finished.
class ConversionRun {
public:
    // keepExisting: a file at a job's target is left as it is (see
    // leavesAlone()), unless it is a TIFF left unfinished. stopRun: once set,
    // every decode under way is given up and nothing is loaded again.
    explicit ConversionRun(bool keepExisting = false, const std::atomic<bool>* stopRun = nullptr,
                           int inFlight = LookAhead::DefaultInFlight());

    LookAhead& lookAhead() { return lookAhead_; }

    // What a run that keeps existing files leaves alone without loading
    // anything: a complete TIFF, and a link that leads nowhere, which is not
    // this run's to write through. An empty or cut-short TIFF (a run cut off
    // by a crash) is converted again; anything else there is refused by the
    // writer's rules as usual. Nothing but a regular file is opened to look.
    bool leavesAlone(const Job& job) const;
    // Starts loading the job's picture after those started before.
    void start(const Job& job) { lookAhead_.start(job.source, job.target); }
    // Starts the jobs after the current item, current + 1 up to last, as far
    // as the loads ahead have depth and room; jobAt gives none for an item
    // not to be loaded ahead.
    void startAhead(qsizetype current, qsizetype last,
                    const std::function<std::optional<Job>(qsizetype item)>& jobAt);
    // The job's picture, loaded ahead or now (see LookAhead::take()). Throws
    // platform::RuntimeError about the source.
    Picture load(const Job& job) { return lookAhead_.take(job.source, job.target); }
    // The same without waiting: the picture when its load has already ended
    // well, else nothing (and load() then decides).
    std::optional<Picture> loadIfReady(const Job& job) {
        return lookAhead_.takeIfReady(job.source, job.target);
    }
    // Drops what was not loaded and waits until every load has stopped.
    void stop() { lookAhead_.stop(); }
    // Loads the job's picture, started ahead or not, and saves it.
    Outcome finish(const Job& job);
    // The job on its own: left alone, or started and finished.
    Outcome convert(const Job& job);

private:
    bool keepExisting_;
    LookAhead lookAhead_;
};

// The outcome of a failure, as the error tells it.
Outcome FailedOutcome(const Job& job, const platform::RuntimeError& error);

// What a run that keeps existing files (-n) leaves alone at the target without
// loading anything: a complete TIFF (every page of it), and a link that leads
// nowhere, which is not the run's to write through.
bool LeftAloneByNoClobber(const QString& target);

}  // namespace engine
