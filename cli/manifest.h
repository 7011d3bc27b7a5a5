#pragma once

#include "platform/runtime_error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace cli {

// A checksum manifest as `sha256sum -c` reads it: one line a file, its SHA-256
// in hexadecimal, two spaces and its name relative to the manifest's folder.
// A name holding a backslash, a newline or a carriage return is written as
// sha256sum writes it: the line begins with a backslash and each of those is
// escaped ("\\", "\n", "\r").
QByteArray ManifestLine(const QByteArray& sha256, const QByteArray& name);

// Whether the bytes are a manifest of that form (sha256sum's binary-mode
// marker "*" accepted): what --manifest may replace. An empty file is one, as
// a run that completed nothing leaves it.
bool IsChecksumManifest(const QByteArray& contents);

// The file's path as seen from the folder, both absolute with their links
// resolved: "name", "below/name" or "../../other/name".
QByteArray RelativeName(const QByteArray& folder, const QByteArray& file);

// The SHA-256 of the file's bytes, read from the disk; none with errno set
// when it cannot be read.
std::optional<QByteArray> Sha256OfFile(const QByteArray& path);

// The manifest a run writes at its end: FILE is checked before anything is
// converted, and the completed files are added as they are counted.
class Manifest {
public:
    // The reason FILE may not be written, checked before the run: a folder,
    // a file that is not itself such a manifest, a folder that is missing.
    static std::optional<QString> RefusalFor(const QString& file);

    explicit Manifest(const QString& file);

    // A file this run made complete (the file system's bytes, absolute).
    // False, with errno set, when the file could not be read to be summed.
    bool add(const QByteArray& path);
    // Forgets a file added before, whose name turned out not to be safe.
    void remove(const QByteArray& path);

    // Writes the manifest in one step (a new file synced, then put in the
    // place of FILE, its folder synced): the lines in the order the files were
    // added. The error when it could not be written, about FILE.
    std::optional<platform::RuntimeError> write() const;
    const QString& file() const { return file_; }

private:
    struct Entry {
        QByteArray path;
        QByteArray line;
    };
    QString file_;
    QByteArray folder_;  // resolved
    std::vector<Entry> entries_;
};

}  // namespace cli
