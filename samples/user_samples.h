#pragma once

#include <QString>
#include <QStringList>

namespace samples {

// Where each user keeps a copy of the program's samples: "orvandel/Samples" in
// the XDG data folder ($XDG_DATA_HOME, else ~/.local/share). The program's own
// folder is not the user's to write, so the samples convert beside themselves
// only in a copy of the user's own.
QString UserSamplesFolder();

// Fills the user's copy from the program's Samples folder when the copy is
// missing; an existing copy is the user's and is left as it is. The files are
// copied into a hidden folder beside the copy and that folder is renamed into
// place once all of them are on disk, so a copy cut short never leaves a
// half-filled Samples folder behind. Nothing is made when the program has no
// Samples folder. Throws platform::RuntimeError when the copy cannot be made.
void ProvideUserSamples(const QString& programSamples, const QString& userSamples);

// True when the record names at least one path and every one lies in a
// program's Samples folder other than the user's copy: the running program's
// own, or a folder named Samples that lies beside an "orvandel" executable, or
// one whose file is named as one of the running program's samples (the
// Samples folder of a build tree that has since been removed).
bool NamesOnlyProgramSamples(const QStringList& paths, const QString& programSamples,
                             const QString& userSamples);

}  // namespace samples
