/*
 * Keeps a scrambled, '|'-joined list of sample file paths in the settings store and loads it into
 * a list control. SamplesFolder chooses the user's copy when one is configured, otherwise the
 * program's own Samples folder. RecordSampleFiles writes the list, and LoadSampleFiles reads it
 * back. RecordUserSamplesInstead rewrites an existing record only when every path in it points at
 * program samples and the user's copy already exists as a folder.
 */
#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "folders/add_folder.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "samples/scramble.h"
#include "samples/user_samples.h"

#include <QDir>

namespace app {

namespace {

const QString kSnapshot = QStringLiteral("Snapshot");
const QString kSnapshotKey = QStringLiteral("SnapshotKey");
const QString kOpenSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// Joins with the platform separator, so "/opt/app" gives "/opt/app/Samples".
QString ProgramSamplesFolder(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("Samples"));
}

// The scrambling key is a setting of its own, never written by the program.
QString ScramblingKey(const SettingsStore& settings) {
    return settings.read(kSnapshotKey, samples::kDefaultSnapshotKey);
}

// An absent setting reads as an empty string, which unscrambles to an empty record; callers treat
// that as "nothing recorded".
QString RecordedSamples(const SettingsStore& settings) {
    return samples::UnscrambleText(settings.read(kSnapshot, {}), ScramblingKey(settings));
}

}  // namespace

// An empty userSamplesFolder means no per-user copy is configured, so the program's folder is used
// as it stands.
QString Form1::SamplesFolder() const {
    return services_.userSamplesFolder.isEmpty() ? ProgramSamplesFolder(programFolder())
                                                 : services_.userSamplesFolder;
}

void Form1::ProvideUserSamples() {
    if (!services_.userSamplesFolder.isEmpty()) {
        samples::ProvideUserSamples(ProgramSamplesFolder(programFolder()),
                                    services_.userSamplesFolder);
    }
}

// A record taken by an earlier version names the samples in a program's own
// folder, which the user may not write; once the user's copy is there, the
// record names the copy instead. Any other record is the user's business.
void Form1::RecordUserSamplesInstead() {
    const QString copy = services_.userSamplesFolder;
    // A copy that is configured but missing, or not a folder, leaves the old record in place, so
    // the record never points at files that are not there.
    if (copy.isEmpty() || !IsFolder(copy).value_or(false)) {
        return;
    }
    const QString record = RecordedSamples(settings());
    if (!record.isEmpty() &&
        samples::NamesOnlyProgramSamples(record.split(QLatin1Char('|')),
                                         ProgramSamplesFolder(programFolder()), copy)) {
        // SamplesFolder now resolves to the user's copy, because copy is non-empty, so the
        // rewritten record lists that folder's files.
        RecordSampleFiles();
    }
}

void Form1::RecordSampleFiles() {
    const QString folder = SamplesFolder();
    const folders::FileNameArray names = folders::ListFilesInFolder(folder, QStringLiteral("*.*"));
    QString record;
    // Reads entries 1 through upperBound of the name array.
    for (int i = 1; i <= names.upperBound(); ++i) {
        record += folder + QLatin1Char('/') + names.at(i) + QLatin1Char('|');
    }
    // Drops the trailing separator: files a.jpg and b.jpg in F give "F/a.jpg|F/b.jpg". An empty
    // folder writes an empty record.
    record.chop(record.isEmpty() ? 0 : 1);
    settings().write(kSnapshot, samples::ScrambleText(record, ScramblingKey(settings())));
}

void Form1::LoadSampleFiles(ListControl& list) {
    const QString record = RecordedSamples(settings());
    if (!record.isEmpty()) {
        for (const QString& path : record.split(QLatin1Char('|'))) {
            // Recorded files that have since vanished are skipped, and a path already in the list
            // is not added twice.
            if (FileExists(path) && !IsInList(list, path)) {
                list.append(path);
            }
        }
    }
    // The question is asked even when nothing was recorded or added.
    const platform::MessageAnswer answer =
        dialogs().messageBox(this, {kOpenSamplesQuestion, AppTitle(), platform::MessageIcon::None,
                                    platform::MessageButtons::YesNo});
    if (answer == platform::MessageAnswer::Yes) {
        shell().openFolder(SamplesFolder());
    }
}

void Form1::PushButton7_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton7_Click"));
    // Runs the load under the error trap named for this handler, as its step 100.
    t.step(100, [&] { LoadSampleFiles(*ListView1); });
}

}  // namespace app
