#pragma once

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace platform {

// Which file on which device: the same for every name that leads to it (hard
// links, symbolic links, other letter case on a case-insensitive mount).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct OutputFileOptions {
    // The file being read to make the output, which is never replaced by it.
    std::optional<FileIdentity> source;
    // An unnamed temporary file where the file system allows one; false always
    // takes the short hidden name that file systems without them get.
    bool unnamedTemporary = true;
};

// A new version of the target, written into a temporary file beside it and put
// in its place in one step once complete. Before anything is made, the target
// is checked: an existing file is replaced only when it is empty or a TIFF that
// this user may write, and never when it is the source. A symbolic link at the
// target is written through: the file it leads to is replaced. Every failure
// throws platform::RuntimeError naming the target and the reason; what the
// user had stays as it was.
class OutputFile {
public:
    OutputFile(const QString& target, const OutputFileOptions& options = {});
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the data go; it stays open until the file is committed or abandoned.
    int descriptor() const { return fd_.get(); }
    const QString& target() const { return target_; }
    bool replacesExisting() const { return exists_; }

    // Syncs the data when an existing file is replaced, then puts the file in
    // the target's place.
    void commit();

    // Throws the write failure of this target for errno error (0: none known)
    // with an optional detail.
    [[noreturn]] void fail(int error, const QString& detail = {}) const;

private:
    // The target's permissions when it is a file that may be replaced; none
    // when there is no file; throws when there is one that may not.
    std::optional<mode_t> checkTarget() const;
    void createTemporary(bool unnamed);
    void linkNew();
    void replaceExisting();

    QString target_;            // as the caller named it, for the reports
    QByteArray path_;           // the file to write: links followed
    QByteArray folder_;         // the folder that holds it
    QByteArray temporaryName_;  // empty while the temporary file has no name
    std::optional<FileIdentity> source_;
    FileDescriptor fd_;
    bool exists_ = false;
    bool committed_ = false;
};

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
