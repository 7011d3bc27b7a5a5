#pragma once

#include "platform/file_descriptor.h"
#include "platform/file_identity.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// The kind of file an output is, as its writer knows it: how a file of that
// kind begins. An existing file at the target is replaced only when it is
// empty or begins so, and a hidden leftover of a killed run is removed only
// then; an output of no kind replaces only empty files.
struct OutputKind {
    // As the reports name a file of the kind: "it is not a TIFF file".
    QString name;
    // How many of a file's first bytes the test is given (fewer where the file
    // is shorter).
    qsizetype headBytes = 0;
    std::function<bool(const QByteArray& head)> beginsLike;
};

struct OutputFileOptions {
    // The file being read to make the output, which is never replaced by it.
    std::optional<FileIdentity> source;
    // What an existing file at the target must be to be replaced.
    OutputKind kind;
    // An unnamed temporary file where the file system allows one; false always
    // takes the short hidden name that file systems without them get.
    bool unnamedTemporary = true;
    // The target's name is only taken where no file has it: a file there,
    // found when the output was begun or come meanwhile (another run's), is
    // left as it is, and commit() throws error 58 instead of replacing it.
    bool keepExisting = false;
    // With keepExisting: whether the file found at the target (the path, links
    // followed) when the output is begun may be replaced all the same, as an
    // unfinished one. Only that very file is, while it is still there.
    std::function<bool(const QByteArray& path)> mayReplace;
};

// A new version of the target, written into a temporary file beside it and put
// in its place in one step once complete, its data on the disk before its name
// is. Before anything is made, the target is checked: an existing file is
// replaced only when it is empty or of the output's kind and this user may
// write it, never when it is the source, and never in an append-only folder,
// where the replace would fail and leave a name of ours that nothing can
// remove (a new file may still be added there); an immutable folder takes
// nothing. A symbolic link at the target is written through (the file it
// leads to is replaced) when it belongs to this user or to root; a link of
// another user is refused, as the kernel's protected_symlinks refuses it in
// shared folders. The file may be
// made long before it is put in place: the links, the check and the owner and
// permissions a replaced file passes on are those of that moment. Every
// failure throws platform::RuntimeError naming the target and the reason; what
// the user had stays as it was.
class OutputFile {
public:
    OutputFile(const QString& target, const OutputFileOptions& options = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the data go; it stays open until the file is committed or abandoned.
    int descriptor() const { return fd_.get(); }
    const QString& target() const { return target_; }

    // True while the target's links still lead where they led when the file
    // was made: the same final path, in a folder of the same file system.
    bool leadsWhereItBegan() const;

    // Waits until the data written so far are on the disk; nothing may be
    // written after it.
    void syncData();
    // Syncs the data unless syncData() did, then puts the file in the target's
    // place with the owner, group and permissions of the file it replaces (the
    // owner and group where this process may give them), else the usual ones.
    // Throws when the target's links lead elsewhere now. Its folder is synced
    // with the others by SyncNewNames().
    void commit();

    // Gives the file up unless it was committed: closed, and its hidden name,
    // if it has one, removed, so that it holds no disk space. Nothing may be
    // done with it after.
    void abandon();

    // Throws the write failure of this target for errno error (0: none known)
    // with an optional detail.
    [[noreturn]] void fail(int error, const QString& detail = {}) const;

private:
    // The target's status when it is a file that may be replaced; none when
    // there is no file; throws when there is one that may not.
    std::optional<struct stat> checkTarget() const;
    // A replaced file's owner and group, where this process may give them,
    // and its permissions.
    void takeOwnerAndPermissionsOf(const struct stat& replaced);
    // Throws when no file may be made in the folder (immutable), or when the
    // target is to be replaced in a folder whose names can never be removed
    // again (append-only): a replace there would fail and leave a name of ours.
    void refuseWhereNamesStay(bool replacing) const;
    void createTemporary(bool unnamed);
    // False when another process holds the lock already.
    bool lockTemporary();
    void discardTemporary();
    // Each false when another file took the target's name first.
    bool linkNew();
    bool renameNew();
    void replaceExisting();
    void tookNameMeanwhile();
    // Under keepExisting: the file at the target now is the one found there
    // when the output was begun that may be replaced.
    bool mayReplaceExisting() const;
    [[noreturn]] void leaveExisting() const;
    // Throws the error of that number for this target with the reason, and the
    // errno it came from, if any.
    [[noreturn]] void refuse(int number, const QString& reason, int systemError = 0) const;

    QString target_;            // as the caller named it, for the reports
    QByteArray path_;           // the file to write: links followed
    QByteArray folder_;         // the folder that holds it
    QByteArray temporaryName_;  // empty while the temporary file has no name
    std::optional<FileIdentity> source_;
    std::optional<FileIdentity> replaceable_;  // see mayReplaceExisting()
    OutputKind kind_;
    FileDescriptor fd_;
    bool keepExisting_ = false;
    bool exists_ = false;
    bool dataSynced_ = false;
    bool committed_ = false;
};

// A name put into a folder is on the disk once the folder is synced. That is
// done for every folder that took a new name since the last call, in one go at
// the end of a run rather than once a file. Throws platform::RuntimeError
// naming a folder that could not be synced, after trying them all.
void SyncNewNames();
// A folder that took new names and could not be synced: the error's number
// and its description, which names the folder and the reason.
struct UnsyncedFolder {
    QByteArray folder;
    int number = 0;
    QString description;
    // The system's reason, when it says more than the standard description.
    QString detail;
};
// As SyncNewNames(), telling each folder that could not be synced instead of
// throwing.
std::vector<UnsyncedFolder> SyncNewNamesTellingEach();
// Counts a name put into the folder (the file system's bytes) by other means
// than an OutputFile, such as a folder made for outputs, for SyncNewNames().
void NoteNewName(const QByteArray& folder);

// The name a temporary file takes where it cannot be made without one. A file
// of this form that this user owns, that no other process is writing, and
// that is empty or begins as the output's kind is a leftover of a run that was
// killed; the first output written into a folder removes such leftovers there.
bool IsTemporaryName(const QByteArray& name);

// The file a write to the target lands in (the file system's bytes), with the
// symbolic links at its end followed as an OutputFile follows them; none when
// one of them is another user's, which an OutputFile refuses.
std::optional<QByteArray> OutputPathOf(const QString& target);

// What the file system of the target's folder offers an output before it is
// begun: whether it can hold a file without a name while it is written (else
// the output takes a short hidden name), and the bytes this user may still
// write there; none when the folder cannot be asked.
struct OutputRoom {
    bool unnamedFiles = false;
    std::uint64_t freeBytes = 0;
};
std::optional<OutputRoom> OutputRoomFor(const QString& target);

}  // namespace platform
