/*
 * Handles the Add button. It opens a dialog that can select several JPEG files, splits what the
 * dialog returns into paths and appends each path to the list. Most steps run under the error
 * trap, so a failure is reported against the step it happened in.
 */
#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "platform/dialogs.h"

namespace app {

namespace {

// This message is shown instead of an error report when the dialog cannot hold the names of every
// selected file.
const QString kTooManyFiles = QStringLiteral(
    "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");

}  // namespace

void Form1::PushButton1_Click() {
    ErrorTrap t = trap(QStringLiteral("PushButton1_Click"));
    platform::OpenFilesRequest request;
    QString fileName;
    t.step(104, [&] { fileName.clear(); });
    t.step(106, [&] { request.multipleSelection = true; });
    t.step(108, [&] {
        request.title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    });
    t.step(110, [&] { request.filter = QStringLiteral("JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|"); });
    // A buffer-too-small failure ends the click with this advice, not a report. Any other failure
    // goes to the trap's report.
    if (const auto error = t.attempt([&] { fileName = dialogs().openFiles(this, request); })) {
        if (error->number() == platform::error_number::kDialogBufferTooSmall) {  // 112
            ShowMessage(kTooManyFiles);
            return;
        }
        t.report(*error, 112);
    }
    if (t.test(114, [&] { return fileName.isEmpty(); })) {
        return;
    }
    QStringList parts;
    // The dialog's result is NUL-separated. One part is a single full path. More parts mean a
    // folder followed by each file name: "C:/pics\0a.jpg\0b.jpg" gives last = 2 and two paths.
    t.step(116, [&] { parts = fileName.split(QChar(0)); });
    const qsizetype last = parts.size() - 1;
    if (t.test(118, [&] { return last == 0; })) {
        QString path;
        t.step(120, [&] { path = parts.at(0); });
        t.step(122, [&] { ListView1->append(path); });
        return;
    }
    if (!t.test(124, [&] { return last > 0; })) {
        return;
    }
    // The loop starts at 1 because part 0 is the folder that every name is joined to.
    for (qsizetype part = 1; part <= last; ++part) {  // 126, 128, 134
        QString path;
        t.step(136, [&] { path = parts.at(0) + QLatin1Char('/') + parts.at(part); });
        // Files from several folders come with an empty folder part and full
        // paths: the "/" + "/folder/name" of step 136 collapses back to the path.
        t.step(138, [&] { path = CollapseBackslashes(path); });
        t.step(140, [&] { ListView1->append(path); });
    }  // 142
}

}  // namespace app
