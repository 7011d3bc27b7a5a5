#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace testing {

// The standard output of a system tool (looked for in the system's folders
// too) that succeeded; none otherwise.
std::optional<QByteArray> SystemCommand(const QStringList& command);

// An ext4 file system of its own, in an image on a loop device, mounted on a
// folder until destroyed: for what only a disk's file system shows, such as a
// power cut. Only root can make one, and only where loop devices exist;
// whyNot() says what was missing.
class ScratchExt4 {
public:
    // The image is made at imagePath; mountPoint must be an empty folder.
    ScratchExt4(const QString& imagePath, const QString& mountPoint);
    ~ScratchExt4();
    ScratchExt4(const ScratchExt4&) = delete;
    ScratchExt4& operator=(const ScratchExt4&) = delete;

    bool mounted() const { return mounted_; }
    const QString& whyNot() const { return whyNot_; }

    // Stops the file system at once, as a power cut would: what its journal
    // has not committed to the disk is lost. False when it would not stop.
    bool cutPower();
    // Unmounts it and mounts it again, as after the machine came back.
    bool remount();

private:
    QString mountPoint_;
    QString device_;
    QString whyNot_;
    bool mounted_ = false;
};

}  // namespace testing
