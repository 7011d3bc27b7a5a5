#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "folders/add_folder.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "samples/scramble.h"

#include <QDir>

namespace app {

namespace {

const QString kSnapshot = QStringLiteral("Snapshot");
const QString kSnapshotKey = QStringLiteral("SnapshotKey");
const QString kOpenSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

QString SamplesFolder(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("Samples"));
}

// The scrambling key is a setting of its own, never written by the program.
QString ScramblingKey(const SettingsStore& settings) {
    return settings.read(kSnapshotKey, samples::kDefaultSnapshotKey);
}

}  // namespace

void Form1::RecordSampleFiles() {
    const QString folder = SamplesFolder(programFolder());
    const folders::FileNameArray names = folders::ListFilesInFolder(folder, QStringLiteral("*.*"));
    QString record;
    for (int i = 1; i <= names.upperBound(); ++i) {
        record += folder + QLatin1Char('/') + names.at(i) + QLatin1Char('|');
    }
    record.chop(record.isEmpty() ? 0 : 1);
    settings().write(kSnapshot, samples::ScrambleText(record, ScramblingKey(settings())));
}

void Form1::LoadSampleFiles(ListControl& list) {
    const QString record =
        samples::UnscrambleText(settings().read(kSnapshot, {}), ScramblingKey(settings()));
    if (!record.isEmpty()) {
        for (const QString& path : record.split(QLatin1Char('|'))) {
            if (FileExists(path) && !IsInList(list, path)) {
                list.append(path);
            }
        }
    }
    const platform::MessageAnswer answer =
        dialogs().messageBox(this, {kOpenSamplesQuestion, AppTitle(), platform::MessageIcon::None,
                                    platform::MessageButtons::YesNo});
    if (answer == platform::MessageAnswer::Yes) {
        shell().openFolder(SamplesFolder(programFolder()));
    }
}

void Form1::PushButton7_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton7_Click"));
    t.step(100, [&] { LoadSampleFiles(*ListView1); });
}

}  // namespace app
