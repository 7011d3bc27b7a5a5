#pragma once

#include "platform/file_system.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace app {
class ErrorReports;
}

namespace platform {
class Dialogs;
}

namespace folders {

inline const QString kFolderPrompt = QStringLiteral("Please select folder:");

// The one folder chooser: modal over the owner, the prompt as its title, the
// initial folder pre-selected when it exists. The chosen folder's full path
// ("/" for the root, no trailing "/" otherwise), or the empty text on cancel.
QString PickFolder(platform::Dialogs& dialogs, QWidget* owner, const QString& prompt,
                   const QString& initialFolder);

// Told of a folder that a walk leaves out for a reason other than being
// hidden, a file system of the kernel's or reached before by another path:
// the folder (without a trailing "/", "/" for the root) and the reason, as the
// system words it or the walk's rule for names gives it.
using FolderLeftOut = std::function<void(const QString& folder, const QString& reason)>;

// Extends the folder list (each entry ending with "/") in place with every
// folder below its folders, level by level, leaving out hidden system folders,
// names the program cannot handle, folders of the kernel's pseudo file systems,
// folders already reached by another path (links), and folders that cannot be
// read (those are also taken out of the list). Lets the window process its
// events as it goes, also inside the listing of a large folder, ends early
// once stop (when given) holds, and reports unexpected errors itself, as the
// report box over the owner. The window leaves folders out silently; leftOut
// (when given) hears of each.
void GetSubDirectories2016(QStringList& folders, bool recurse, platform::Dialogs& dialogs,
                           QWidget* owner, const std::function<bool()>& stop = {},
                           const FolderLeftOut& leftOut = {});
// The same, its unexpected errors told to the reports given.
void GetSubDirectories2016(QStringList& folders, bool recurse, app::ErrorReports& reports,
                           const std::function<bool()>& stop = {},
                           const FolderLeftOut& leftOut = {});

// True when the folder name holds a character the walk refuses: a control
// character (below 32, or 127 to 159), or "?". A byte that is not valid UTF-8
// counts as the code it has in a single-byte code page (0x80 to 0xFF), so a
// name in Latin-1 is taken and a stray C1 byte (0x80 to 0x9F) is not.
bool HasUnsafeChar(const QString& name);

// A folder's file names matching a wildcard pattern, numbered from 1; when
// nothing matches, the single number 0 holding the empty text.
class FileNameArray {
public:
    explicit FileNameArray(QStringList names) : names_(std::move(names)) {}
    // The files of a listing, with what the listing learnt of each.
    static FileNameArray OfListing(platform::FolderListing listing) {
        FileNameArray files(std::move(listing.names));
        files.statuses_ = std::move(listing.statuses);
        files.listed_ = true;
        files.systemError_ = listing.systemError;
        files.stopped_ = listing.stopped;
        return files;
    }
    int lowerBound() const { return names_.isEmpty() ? 0 : 1; }
    int upperBound() const { return static_cast<int>(names_.size()); }
    QString at(int index) const { return index == 0 ? QString() : names_.at(index - 1); }

    // True when the names come from a listing of files, which saw each of them
    // as an existing file.
    bool listedAsFiles() const { return listed_; }
    // The status the listing asked for the name at the index, when it asked.
    std::optional<platform::EntryStatus> statusAt(int index) const {
        return listed_ && index >= 1 ? statuses_.at(index - 1) : std::nullopt;
    }
    // The system's error number when the listing failed, else 0.
    int systemError() const { return systemError_; }
    // True when the listing's pace ended it; it then holds no names.
    bool stopped() const { return stopped_; }

private:
    QStringList names_;
    QList<std::optional<platform::EntryStatus>> statuses_;
    bool listed_ = false;
    int systemError_ = 0;
    bool stopped_ = false;
};

// The folder may end with "/" or not. A folder that is missing or cannot be
// read has no names; a listing that fails partway keeps the names it read.
// The pace (when given) is asked every few hundred names while they are read
// and ordered, and ends the listing when it answers false.
FileNameArray ListFilesInFolder(const QString& folder, const QString& pattern,
                                const platform::ListingPace& pace = {});

// An existing regular file (links followed); never opened.
bool IsExistingFile(const QString& path);

// The files of one folder that a tree's listing takes: existing files, not
// named with a leading "~", not exactly hidden and archive (34). Full paths
// (folder, "/", name) with doubled separators made single, in the names' order.
// What the listing of the names learnt is taken as it is: the system is asked
// about a name at most once, and about a plain file of the listing only when
// its name is hidden.
QStringList FilesToAdd(const QString& folder, const FileNameArray& names);
// The same for the names numbered first to last.
QStringList FilesToAdd(const QString& folder, const FileNameArray& names, int first, int last);

}  // namespace folders
