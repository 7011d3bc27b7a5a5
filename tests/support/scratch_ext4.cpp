/*
 * Gives a test a small ext4 file system of its own: a 64 MiB image file is formatted with
 * mkfs.ext4, attached to a loop device and mounted at the mount point. The destructor undoes these
 * steps in reverse. Each failing step leaves a reason in whyNot_ and stops the rest. cutPower
 * shuts the file system down as a sudden power loss would, and remount then shows what reached the
 * disk.
 */
#include "support/scratch_ext4.h"

#include "platform/file_descriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testing {

// Looks the program up only in the system directories. Returns nullopt when it is missing, runs
// past 60 seconds, crashes or exits nonzero, and otherwise its standard output.
std::optional<QByteArray> SystemCommand(const QStringList& command) {
    const QString program =
        QStandardPaths::findExecutable(command.first(), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (program.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, command.mid(1));
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

ScratchExt4::ScratchExt4(const QString& imagePath, const QString& mountPoint)
    : mountPoint_(mountPoint) {
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control"))) {
        whyNot_ = QStringLiteral("a file system of its own needs root and loop devices");
        return;
    }
    QFile image(imagePath);
    // 64 << 20 is 64 MiB.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(64 << 20)) {
        whyNot_ = QStringLiteral("no room for a file system image");
        return;
    }
    image.close();
    if (!SystemCommand({"mkfs.ext4", "-q", "-F", imagePath})) {
        whyNot_ = QStringLiteral("mkfs.ext4 (e2fsprogs) cannot make a file system here");
        return;
    }
    const std::optional<QByteArray> loop =
        SystemCommand({"losetup", "--find", "--show", imagePath});
    if (!loop) {
        whyNot_ = QStringLiteral("no loop device can be set up here");
        return;
    }
    // losetup --show prints the device it picked, followed by a newline that is trimmed here.
    device_ = QString::fromLocal8Bit(loop->trimmed());
    mounted_ = SystemCommand({"mount", device_, mountPoint_}).has_value();
    if (!mounted_) {
        whyNot_ = QStringLiteral("the file system image cannot be mounted here");
    }
}

// Unmounts before detaching the loop device, each only if that step had succeeded.
ScratchExt4::~ScratchExt4() {
    if (mounted_) {
        SystemCommand({"umount", mountPoint_});
    }
    if (!device_.isEmpty()) {
        SystemCommand({"losetup", "-d", device_});
    }
}

bool ScratchExt4::cutPower() {
    // ext4's shutdown ioctl, told not to write its journal first.
    constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
    constexpr std::uint32_t kWithoutJournal = 2;
    const platform::FileDescriptor root(
        ::open(QFile::encodeName(mountPoint_).constData(), O_RDONLY | O_CLOEXEC));
    std::uint32_t how = kWithoutJournal;
    // False when the mount point cannot be opened or the ioctl fails.
    return root && ::ioctl(root.get(), kShutdown, &how) == 0;
}

bool ScratchExt4::remount() {
    if (!SystemCommand({"umount", mountPoint_})) {
        return false;
    }
    // mounted_ follows the result, so the destructor won't unmount a file system that failed to
    // come back.
    mounted_ = SystemCommand({"mount", device_, mountPoint_}).has_value();
    return mounted_;
}

}  // namespace testing
