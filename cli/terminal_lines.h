#pragma once

#include "app/error_report.h"
#include "engine/codec_startup.h"
#include "engine/conversion.h"
#include "engine/picture.h"
#include "platform/output_file.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// "orvandel: TEXT" on standard error.
void PrintError(const QString& text);
// "orvandel: PATH: REASON", the path as the file system's bytes, so that it can
// be pasted back into a command; quoted when it holds what would act on the
// terminal or split the line.
void PrintError(const QString& path, const QString& reason);
// A picture converted although libjpeg skipped bytes of it that it could not
// place: the pixels are what the file holds, and the user learns what libjpeg saw.
void PrintWarning(const QString& source, const engine::DecodeWarnings& warnings);
// A failure about the source is told on the source's line; one about the
// target on the target's line, or, when it says no more than its standard
// description, on the source's line naming the target.
void PrintFailure(const engine::Outcome& outcome);
// Why an output counted done may not be on the disk: its folder could not be
// synced. The file stays.
QString UnsyncedReason(const platform::UnsyncedFolder& folder);

// Whether two outputs' paths lead to one file, their links followed as the
// writer follows them.
bool IsSameOutput(const QString& one, const QString& other);

// Starts the codec; false, with the reason on standard error, when it does not work.
bool StartCodec(engine::CodecStartup& codec);

// What the walk did not expect becomes one line on standard error naming the
// folder being walked and the error's reason. So does each folder the walk
// leaves out for a reason other than being hidden (the window's walk passes
// over those in silence): JPEGs below it stay unconverted.
class TerminalReports final : public app::ErrorReports {
public:
    void report(const platform::RuntimeError& error, const QString&, int) override;
    void folderLeftOut(const QString& left, const QString& reason);

    QString folder;
    qsizetype count = 0;
};

struct Source {
    QString file;
    QString walkedFolder;  // the PATH that is a folder it was found under, or empty
};

// The files of the paths in order: a folder gives what "Add All" would take
// from it, anything else is taken as a file as it is named.
QList<Source> SourcesOf(const QStringList& paths, TerminalReports& reports);

}  // namespace cli
