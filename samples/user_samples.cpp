/*
 * Copies the program's Samples folder into a per-user folder and decides whether recorded paths
 * point only at program samples. Every failure in the copy goes through FailToProvide, which
 * throws a RuntimeError. ProvideUserSamples copies each file into a temporary folder in the same
 * parent and syncs it. It then renames that folder into place in one step and syncs the parent.
 * NamesOnlyProgramSamples judges each path by the folder that holds it.
 */
#include "samples/user_samples.h"

#include "folders/add_folder.h"
#include "platform/file_descriptor.h"
#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace samples {

namespace {

const QString kSamples = QStringLiteral("Samples");
const QString kProgramName = QStringLiteral("orvandel");

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every message starts with the description of kPathFileAccess, followed by what failed and the
// system's reason.
[[noreturn]] void FailToProvide(const QString& what, const QString& reason) {
    using platform::error_number::kPathFileAccess;
    throw platform::RuntimeError(kPathFileAccess, platform::DescriptionOf(kPathFileAccess) +
                                                      QStringLiteral(": cannot ") + what +
                                                      QStringLiteral(": ") + reason);
}

// O_CLOEXEC keeps the descriptor out of any process the program starts.
platform::FileDescriptor OpenPath(const QString& path, int flags, mode_t mode = 0) {
    return platform::FileDescriptor(
        ::open(platform::EncodeFileName(path).constData(), flags | O_CLOEXEC, mode));
}

// A file system that cannot sync a folder keeps its names as well as it can.
void SyncFolder(const QString& folder) {
    const platform::FileDescriptor handle = OpenPath(folder, O_RDONLY | O_DIRECTORY);
    // EINVAL from fsync means the file system cannot sync a folder, so it is accepted. A failed
    // open or any other error throws.
    if (!handle || (::fsync(handle.get()) != 0 && errno != EINVAL)) {
        FailToProvide(QStringLiteral("sync the folder ") + folder, SystemReason(errno));
    }
}

bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        // A write interrupted by a signal is retried with the same data. A zero-byte write counts
        // as failure, so the loop cannot spin forever.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A new file with the source's bytes, on disk when this returns.
void CopyFile(const QString& source, const QString& target) {
    const QString what = QStringLiteral("copy ") + source + QStringLiteral(" to ") + target;
    const platform::FileDescriptor in = OpenPath(source, O_RDONLY);
    if (!in) {
        FailToProvide(what, SystemReason(errno));
    }
    const platform::FileDescriptor out =
        OpenPath(target, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (!out) {
        FailToProvide(what, SystemReason(errno));
    }
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t size = ::read(in.get(), buffer.data(), buffer.size());
        if (size < 0 && errno == EINTR) {
            continue;
        }
        // At end of file, read gives 0, and WriteAll of 0 bytes returns true, so control reaches
        // the break below.
        if (size < 0 || !WriteAll(out.get(), buffer.data(), size)) {
            FailToProvide(what, SystemReason(errno));
        }
        if (size == 0) {
            break;
        }
    }
    // The data must be on disk before the folder is renamed into place; otherwise a crash could
    // leave a complete-looking folder with empty files.
    if (::fsync(out.get()) != 0) {
        FailToProvide(what, SystemReason(errno));
    }
}

QStringList SampleNames(const QString& folder) {
    const folders::FileNameArray names = folders::ListFilesInFolder(folder, QStringLiteral("*.*"));
    QStringList list;
    for (int i = 1; i <= names.upperBound(); ++i) {
        list << names.at(i);
    }
    return list;
}

bool IsProgramBeside(const QString& folder) {
    // Checks the folder's parent: for /opt/x/Samples, it looks for an executable file
    // /opt/x/orvandel.
    const QFileInfo program(QDir(QFileInfo(folder).path()).filePath(kProgramName));
    return program.isFile() && program.isExecutable();
}

}  // namespace

QString UserSamplesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/orvandel/Samples");
}

void ProvideUserSamples(const QString& programSamples, const QString& userSamples) {
    struct stat info {};
    // lstat counts anything at the path as existing, even a dangling link, so the user's entry is
    // never replaced.
    if (::lstat(platform::EncodeFileName(userSamples).constData(), &info) == 0 ||
        !QFileInfo(programSamples).isDir()) {
        return;
    }
    const QString parent = QFileInfo(userSamples).absolutePath();
    if (!QDir().mkpath(parent)) {
        FailToProvide(QStringLiteral("make the folder ") + parent, SystemReason(errno));
    }
    // Made inside the same parent so that the rename below stays on one file system and replaces
    // nothing half-done.
    QTemporaryDir filling(parent + QStringLiteral("/.Samples-XXXXXX"));
    if (!filling.isValid()) {
        FailToProvide(QStringLiteral("make a folder in ") + parent, filling.errorString());
    }
    for (const QString& name : SampleNames(programSamples)) {
        CopyFile(QDir(programSamples).filePath(name), filling.filePath(name));
    }
    // A temporary folder is private; the user's samples folder is made as
    // any other folder of theirs, with the umask's mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, hence the set-and-restore above. With umask 022, the
    // folder becomes 0755.
    if (::chmod(platform::EncodeFileName(filling.path()).constData(), 0777 & ~mask) != 0) {
        FailToProvide(QStringLiteral("set the mode of ") + filling.path(), SystemReason(errno));
    }
    // The folder's entries must be on disk before it takes its final name.
    SyncFolder(filling.path());
    if (::rename(platform::EncodeFileName(filling.path()).constData(),
                 platform::EncodeFileName(userSamples).constData()) != 0) {
        if (errno == ENOTEMPTY || errno == EEXIST) {
            // The temporary folder still auto-removes, so the losing copy is deleted.
            return;  // another start of the program filled it first; ours goes
        }
        FailToProvide(
            QStringLiteral("rename ") + filling.path() + QStringLiteral(" to ") + userSamples,
            SystemReason(errno));
    }
    // After the rename, the temporary path no longer exists, so QTemporaryDir must not try to
    // remove it.
    filling.setAutoRemove(false);
    // Makes the rename itself durable.
    SyncFolder(parent);
}

bool NamesOnlyProgramSamples(const QStringList& paths, const QString& programSamples,
                             const QString& userSamples) {
    if (paths.isEmpty()) {
        return false;
    }
    // Cleaned paths compare equal despite "//" or "/./" segments.
    const QString running = QDir::cleanPath(programSamples);
    const QString users = QDir::cleanPath(userSamples);
    const QStringList runningNames = SampleNames(programSamples);
    return std::all_of(paths.begin(), paths.end(), [&](const QString& path) {
        const QFileInfo file(QDir::cleanPath(path));
        const QString folder = file.path();
        // The holding folder must be named exactly "Samples". For example,
        // /home/u/build/Samples/a.jpg passes this check and is accepted below if a.jpg is one of
        // the running program's samples.
        if (!file.isAbsolute() || QFileInfo(folder).fileName() != kSamples || folder == users) {
            return false;
        }
        return folder == running || runningNames.contains(file.fileName()) ||
               IsProgramBeside(folder);
    });
}

}  // namespace samples
