#include "cli/outputs_of_run.h"

#include "platform/file_name.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

#include <sys/stat.h>

namespace cli {

namespace {

using Identity = platform::FileIdentity;

std::optional<Identity> IdentityOf(const QString& path) {
    return platform::IdentityOf(path);
}

std::optional<Identity> IdentityOf(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        return std::nullopt;
    }
    return platform::IdentityOf(info);
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0    ? QByteArrayLiteral(".")
           : slash == 0 ? QByteArrayLiteral("/")
                        : path.left(slash);
}

std::optional<Identity> FolderIdentityOf(const QByteArray& path) {
    return IdentityOf(FolderOf(path));
}

// Whether writing either target puts the file under one name: both lead, with
// the links at their ends followed, to one name of one folder, spelled alike
// or, where the file system ignores letter case, otherwise.
bool OneName(const QString& first, const QString& second) {
    const std::optional<QByteArray> one = platform::OutputPathOf(first);
    const std::optional<QByteArray> other = platform::OutputPathOf(second);
    if (!one || !other) {
        return false;
    }
    if (*one == *other) {
        return true;
    }
    const std::optional<Identity> folder = FolderIdentityOf(*one);
    if (!folder || folder != FolderIdentityOf(*other)) {
        return false;
    }
    return one->mid(one->lastIndexOf('/') + 1) == other->mid(other->lastIndexOf('/') + 1) ||
           platform::LeadsThroughOtherSpelling(platform::DecodeFileName(*one)) ||
           platform::LeadsThroughOtherSpelling(platform::DecodeFileName(*other));
}

}  // namespace

void OutputsOfRun::claim(const QString& target, qsizetype item) {
    if (const std::optional<Identity> file = IdentityOf(target)) {
        claims_.emplace(*file, Claim{target, item});
    }
    byFoldedName_.insert(target.toCaseFolded(), item);
}

std::optional<qsizetype> OutputsOfRun::claimOf(const QString& target) const {
    const std::optional<Identity> file = IdentityOf(target);
    if (!file) {
        return std::nullopt;
    }
    const auto [first, last] = claims_.equal_range(*file);
    for (auto found = first; found != last; ++found) {
        const Claim& claim = found->second;
        if (IdentityOf(claim.target) == file && OneName(claim.target, target)) {
            return claim.item;
        }
    }
    // Where each spelling of a name has an inode number of its own, the
    // earlier target of another spelling is the same file all the same.
    const auto spelled = byFoldedName_.constFind(target.toCaseFolded());
    if (spelled != byFoldedName_.cend() && platform::LeadsThroughOtherSpelling(target)) {
        return spelled.value();
    }
    return std::nullopt;
}

void OutputsOfRun::written(const QString& target, qsizetype item) {
    if (const std::optional<QByteArray> path = platform::OutputPathOf(target)) {
        if (const std::optional<Identity> folder = FolderIdentityOf(*path)) {
            written_.emplace_back(*folder, item);
        }
    }
}

void OutputsOfRun::madeFolder(const QByteArray& folder) {
    const std::optional<Identity> made = IdentityOf(folder);
    const std::optional<Identity> holder = FolderIdentityOf(folder);
    if (made && holder) {
        madeIn_.emplace(*made, *holder);
    }
}

QList<qsizetype> OutputsOfRun::writtenInto(const QByteArray& folder) const {
    QList<qsizetype> items;
    const std::optional<Identity> unsynced = IdentityOf(folder);
    if (!unsynced) {
        return items;
    }
    for (const auto& [into, item] : written_) {
        // Up through the folders the run made, each named in the one above.
        for (std::optional<Identity> on = into; on;) {
            if (*on == *unsynced) {
                items.append(item);
                break;
            }
            const auto above = madeIn_.find(*on);
            on = above != madeIn_.end() ? std::optional<Identity>(above->second) : std::nullopt;
        }
    }
    return items;
}

}  // namespace cli
