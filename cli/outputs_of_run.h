#pragma once

#include "platform/file_identity.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cli {

// Which item this run made (or left, with -n) each output file for, by the
// file's identity: two targets whose paths differ may still be one file (a
// case-insensitive file system, a symbolic link at one leading to another, a
// link to a folder on the way). A claim counts only while its target still
// leads to the file it was made for: other programs replace files in the
// output folder meanwhile, and the file system gives a freed inode number to
// the next new file. Two names the user linked to one file (hard links) are
// two outputs all the same: writing one replaces that name alone.
class OutputsOfRun {
public:
    void claim(const QString& target, qsizetype item);
    // The item that claimed the file the target leads to now, if any.
    std::optional<qsizetype> claimOf(const QString& target) const;

    // A name that this run put into the target's folder for the item; it is
    // on the disk once that folder is synced, and so is each folder the run
    // made on the way there in the folder that holds it.
    void written(const QString& target, qsizetype item);
    // A folder the run made (the file system's bytes).
    void madeFolder(const QByteArray& folder);
    // The items whose written names a folder that could not be synced leaves
    // unsure: in it, or in folders the run made below it.
    QList<qsizetype> writtenInto(const QByteArray& folder) const;

private:
    struct Claim {
        QString target;
        qsizetype item = -1;
    };
    std::multimap<platform::FileIdentity, Claim> claims_;
    QHash<QString, qsizetype> byFoldedName_;
    // Each written item's folder, and each made folder's own folder.
    std::vector<std::pair<platform::FileIdentity, qsizetype>> written_;
    std::map<platform::FileIdentity, platform::FileIdentity> madeIn_;
};

}  // namespace cli
