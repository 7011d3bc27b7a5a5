#include "app/background_work.h"
#include "app/error_report.h"
#include "app/main_window.h"
#include "app/path_helpers.h"
#include "convert/output_path.h"
#include "convert/save_as_any.h"
#include "engine/conversion.h"
#include "engine/tiff_encoder.h"
#include "platform/output_file.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace app {

namespace {

const QString kResting = QStringLiteral("Progress Bar");

double ProgressOf(int item, int count) {
    if (count == 0) {
        throw platform::RuntimeError(11, QStringLiteral("Division by zero"));
    }
    return static_cast<double>(item) / count * 100;
}

// The output path the run will form for a later item if nothing changes
// meanwhile; none when no destination is chosen.
std::optional<QString> ExpectedOutputPath(const Form1& form, const QString& source) {
    if (form.Option1.isChecked()) {
        return CollapseBackslashes(convert::OutputPathFor(source, form.Text1.text()));
    }
    if (form.Option2.isChecked()) {
        return CollapseBackslashes(convert::OutputPathFor(source, GetFolderPart(source)));
    }
    return std::nullopt;
}

// Starts loading the items after the current one as far as there is room. A
// guess that no longer holds when the item's turn comes is dropped then, so
// a failure here only means that nothing is loaded ahead.
void LoadAhead(const Form1& form, engine::ConversionRun& run, int current, int count) {
    try {
        run.startAhead(current, std::min(count, form.ListView1->itemCount()),
                       [&form](qsizetype item) -> std::optional<engine::Job> {
                           const QString source = form.ListView1->itemText(static_cast<int>(item));
                           const std::optional<QString> target = ExpectedOutputPath(form, source);
                           if (!target) {
                               return std::nullopt;
                           }
                           return engine::Job{source, *target};
                       });
    } catch (...) {
        return;
    }
}

void ReleaseFileOf(const std::shared_ptr<const engine::Picture>& picture) {
    if (picture && picture->tiffFile) {
        picture->tiffFile->abandon();
    }
}

}  // namespace

void Form1::PushButton2_Click() {
    if (IsConverting) {  // 100
        return;
    }
    IsConverting = true;  // 102
    // Line 154 on every way out, even one past the trap, or "Start Converting"
    // would never work again.
    const auto converting = qScopeGuard([this] { IsConverting = false; });
    ErrorTrap t = trap(QStringLiteral("PushButton2_Click"));

    if (t.test(104, [&] { return ListView1->itemCount() == 0; })) {
        t.step(152, [&] { ShowMessage(QStringLiteral("No files added.")); });
    } else if (!t.test(106, [&] {
                   return IsFolder(Text1.text()).value_or(false) || Option2.isChecked();
               })) {
        t.step(150, [&] {
            ShowMessage(QStringLiteral("Folder does not exist. Please select another folder."));
        });
    } else if (t.test(108, [&] { return CodecStartFailed; })) {
        t.step(148, [&] { ShowMessage(QStringLiteral("GDI+ Initialization Failed.")); });
    } else {
        const int n = ListView1->itemCount();  // 110
        QString outputPath;
        engine::ConversionRun run;
        // Loads still under way end on another thread, so the window stays
        // responsive while they stop.
        const auto stopLoads =
            qScopeGuard([&run] { RunWhileProcessingEvents([&run] { run.stop(); }); });
        for (int i = 1; i <= n && !Unloaded; ++i) {
            t.step(112, [] { QCoreApplication::processEvents(); });
            t.step(114, [&] { SetMousePointer(kBusyPointer); });
            t.step(116,
                   [&] { ProgressBar1.setValue(qRound(ProgressOf(i, ListView1->itemCount()))); });
            t.step(118, [] { QCoreApplication::processEvents(); });
            QString source;
            bool listed = false;
            t.step(120, [&] {
                source = ListView1->itemText(i);
                listed = true;
            });
            if (!listed || Unloaded) {
                continue;  // the item is gone: nothing of it is left to convert
            }
            t.step(122, [&] {
                ProgressBar1.setText(QStringLiteral("Processing: ") + GetFileName(source));
            });
            if (t.test(124, [&] { return Option1.isChecked(); })) {
                t.step(126, [&] { outputPath = convert::OutputPathFor(source, Text1.text()); });
            } else if (t.test(128, [&] { return Option2.isChecked(); })) {
                t.step(130,
                       [&] { outputPath = convert::OutputPathFor(source, GetFolderPart(source)); });
            }
            t.step(132, [&] { outputPath = CollapseBackslashes(outputPath); });
            // A source that fails to load leaves Creator empty, so nothing is
            // written for it: never the previous item's picture under its name.
            t.step(134, [&] {
                Creator.reset();
                // The strips go into the output's file as they are made; the
                // file takes the output's name only at the next step. The next
                // items are loaded meanwhile as far as cores and memory allow.
                const engine::Job job{source, outputPath};
                run.start(job);
                LoadAhead(*this, run, i, n);
                // A picture loaded already needs no round through another thread.
                if (auto loaded = run.loadIfReady(job)) {
                    Creator = std::make_shared<const engine::Picture>(std::move(*loaded));
                    return;
                }
                Creator = RunWhileProcessingEvents(
                    [&run, job] { return std::make_shared<const engine::Picture>(run.load(job)); });
            });
            t.step(136, [&] {
                // Written or not, the picture's file is done with at the end of
                // its item: Creator keeps the last picture, never its open file
                // nor the disk space of one that failed.
                const auto release = qScopeGuard([picture = Creator] { ReleaseFileOf(picture); });
                RunWhileProcessingEvents([picture = Creator, target = outputPath] {
                    return convert::SaveBitmapAs(picture.get(), target, convert::kTiffMime);
                });
            });
        }
        if (Unloaded) {
            // The program ends: what was written reaches the disk all the same,
            // though no window is left to tell of a folder that could not be synced.
            try {
                RunWhileProcessingEvents([] { platform::SyncNewNames(); });
            } catch (const platform::RuntimeError&) {
            }
            return;
        }
        // Loads ahead that were dropped may still hold their files.
        RunWhileProcessingEvents([&run] { run.stop(); });
        t.step(140, [&] { SetMousePointer(kDefaultPointer); });
        t.step(142, [&] { ProgressBar1.setValue(0); });
        t.step(144, [&] { ProgressBar1.setText(kResting); });
        t.step(146, [&] {
            // "Done." only once every file written is on the disk under its name.
            RunWhileProcessingEvents([] { platform::SyncNewNames(); });
            ShowMessage(QStringLiteral("Done."));
        });
    }
}  // 154

}  // namespace app
