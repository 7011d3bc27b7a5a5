#include "app/main_window.h"
#include "samples/scramble.h"

#include <QDir>

namespace app {

void Form1::RecordSampleFiles() {
    const QString samplesFolder = QDir(programFolder()).filePath(QStringLiteral("Samples"));
    QStringList paths;
    const QStringList names =
        QDir(samplesFolder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        paths.append(samplesFolder + QLatin1Char('/') + name);
    }
    const QString key =
        settings().read(QStringLiteral("SnapshotKey"), samples::kDefaultSnapshotKey);
    settings().write(QStringLiteral("Snapshot"),
                     samples::ScrambleText(paths.join(QLatin1Char('|')), key));
}

}  // namespace app
