#pragma once

#include <QString>

namespace platform {

// What the program asks of the desktop shell.
class Shell {
public:
    virtual ~Shell() = default;

    // The file-system path of a special folder (the numbers below), without a
    // trailing separator; the empty text when the desktop has none.
    virtual QString specialFolderPath(int folderNumber) const = 0;

    // Opens the folder in the desktop's file manager; a failure is silent.
    virtual void openFolder(const QString& folder) = 0;
};

inline constexpr int kDesktopFolder = 0;
inline constexpr int kPicturesFolder = 39;
inline constexpr int kHomeFolder = 40;

// The user's XDG folders, as the desktop's file manager knows them.
class DesktopShell final : public Shell {
public:
    QString specialFolderPath(int folderNumber) const override;
    void openFolder(const QString& folder) override;
};

}  // namespace platform
