/*
 * Ties the codec library to a run of jobs. MIME types are matched to encoders, a job's picture is
 * taken from the look-ahead, which may have begun loading it early, and then saved as TIFF. Every
 * result, whether converted, skipped or failed, comes back as an Outcome rather than an exception.
 * Runs that keep existing files check the target first and skip it without loading anything.
 */
#include "engine/conversion.h"

#include "engine/codec_library.h"
#include "engine/tiff_encoder.h"
#include "engine/tiff_io.h"
#include "platform/file_name.h"
#include "platform/output_file.h"
#include "platform/runtime_error.h"

#include <QScopeGuard>

#include <cerrno>
#include <new>
#include <utility>

#include <sys/stat.h>

namespace engine {

std::optional<QUuid> EncoderOfMime(const QString& mimeType) {
    // The list is built anew on each call; e.g. "IMAGE/TIFF" matches "image/tiff".
    for (const ImageEncoder& encoder : ImageEncoders()) {
        if (encoder.mimeType.compare(mimeType, Qt::CaseInsensitive) == 0) {
            return encoder.classId;
        }
    }
    return std::nullopt;
}

Picture LoadPictureFor(const QString& source, const QString& mimeType, const QString& target,
                       const JpegDecodeOptions& options) {
    const std::optional<QUuid> encoder = EncoderOfMime(mimeType);
    if (!encoder) {
        // Without an encoder the target is ignored and the source is decoded to plain pixels.
        return DecodeJpegFile(source, options);
    }
    return LoadImageFor(source, *encoder, target, options);
}

bool SavePicture(const Picture* picture, const QString& target, const QString& mimeType) {
    // Null and empty pictures give false before the lookup, so an unknown type is reported only
    // for a real picture.
    if (picture == nullptr || picture->isEmpty()) {
        return false;
    }
    const std::optional<QUuid> encoder = EncoderOfMime(mimeType);
    if (!encoder) {
        throw platform::RuntimeError::AboutFile(
            platform::error_number::kInvalidArgument, platform::ErrorFile::written, target,
            QStringLiteral("no encoder for \"%1\"").arg(mimeType));
    }
    SaveImage(*picture, target, *encoder);
    return true;
}

namespace {

Outcome OutcomeOf(OutcomeKind kind, const Job& job) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.source = job.source;
    outcome.target = job.target;
    return outcome;
}

}  // namespace

Outcome FailedOutcome(const Job& job, const platform::RuntimeError& error) {
    Outcome outcome = OutcomeOf(OutcomeKind::failed, job);
    outcome.number = error.number();
    // Only an error about a written file is laid on the target; errors about a read file or no
    // file count as the source's.
    outcome.about =
        error.file() == platform::ErrorFile::written ? FailedFile::target : FailedFile::source;
    outcome.reason = error.reason();
    outcome.detail = error.detail();
    return outcome;
}

ConversionRun::ConversionRun(bool keepExisting, const std::atomic<bool>* stopRun, int inFlight)
    : keepExisting_(keepExisting), lookAhead_(inFlight, keepExisting, stopRun) {}

bool ConversionRun::leavesAlone(const Job& job) const {
    return keepExisting_ && LeftAloneByNoClobber(job.target);
}

bool LeftAloneByNoClobber(const QString& target) {
    const std::optional<QByteArray> path = platform::OutputPathOf(target);
    // Without an output path for the target there is nothing to keep, so the job is converted.
    if (!path) {
        return false;
    }
    struct stat status {};
    // lstat does not follow links. ENOENT counts as left alone only when the output path differs
    // from the target's own encoded name, the case the header calls a link leading nowhere; any
    // other failure converts.
    if (::lstat(path->constData(), &status) != 0) {
        return errno == ENOENT && *path != platform::EncodeFileName(target);
    }
    // Only a regular file is opened, and IsCompleteTiffFile decides whether an earlier TIFF was
    // finished.
    return S_ISREG(status.st_mode) && IsCompleteTiffFile(*path);
}

Outcome ConversionRun::finish(const Job& job) {
    std::shared_ptr<const Picture> picture;
    try {
        picture = std::make_shared<const Picture>(load(job));
        // Written or not, the picture's file is done with at the end of the job.
        const auto release = qScopeGuard([held = picture] {
            if (held->tiffFile) {
                held->tiffFile->abandon();
            }
        });
        SavePicture(picture.get(), job.target, kTiffMimeType);
        Outcome outcome = OutcomeOf(OutcomeKind::converted, job);
        outcome.warnings = picture->warnings;
        outcome.picture = std::move(picture);
        return outcome;
    } catch (const platform::RuntimeError& error) {
        Outcome outcome = FailedOutcome(job, error);
        // A target that already exists turns the failure into a skip, keeping any loaded picture.
        if (error.number() == platform::error_number::kFileAlreadyExists) {
            // Another run completed it meanwhile.
            outcome = OutcomeOf(OutcomeKind::skipped, job);
        }
        outcome.picture = std::move(picture);
        return outcome;
    } catch (const std::bad_alloc&) {
        // An allocation failure carries no RuntimeError, so the number and standard description
        // are filled in here and detail stays empty.
        Outcome outcome = OutcomeOf(OutcomeKind::failed, job);
        outcome.number = platform::error_number::kOutOfMemory;
        outcome.reason = platform::DescriptionOf(outcome.number);
        outcome.picture = std::move(picture);
        return outcome;
    }
}

void ConversionRun::startAhead(qsizetype current, qsizetype last,
                               const std::function<std::optional<Job>(qsizetype item)>& jobAt) {
    // Looks at most depth() items past the current one and stops once there is no room; e.g.
    // current 3, last 10 and depth 2 try items 4 and 5.
    const qsizetype furthest = std::min(last, current + lookAhead_.depth());
    for (qsizetype item = current + 1; item <= furthest && lookAhead_.room() > 0; ++item) {
        // Items that jobAt rejects still use up places in that window.
        if (const std::optional<Job> job = jobAt(item)) {
            start(*job);
        }
    }
}

Outcome ConversionRun::convert(const Job& job) {
    // Checked before start(), so a job left alone never begins a load.
    if (leavesAlone(job)) {
        return OutcomeOf(OutcomeKind::skipped, job);
    }
    start(job);
    return finish(job);
}

}  // namespace engine
