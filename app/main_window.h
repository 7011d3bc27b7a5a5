#pragma once

#include "app/appearance.h"
#include "app/controls.h"
#include "app/list_control.h"
#include "app/settings_store.h"
#include "engine/picture.h"

#include <QCursor>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace platform {
class Dialogs;
class Shell;
}  // namespace platform

namespace engine {
class CodecStartup;
}

namespace app {

class ErrorTrap;

// What the window needs of the world; the program passes the real services,
// tests pass scripted dialogs and temporary folders.
struct Form1Services {
    platform::Dialogs& dialogs;
    engine::CodecStartup& codec;
    platform::Shell& shell;
    QString programFolder;   // the executable's folder, without a trailing "/"
    QString settingsFolder;  // where the settings store keeps its file
    // The user's own copy of the program's samples, filled at start-up. Left
    // empty, the samples are used where the program keeps them.
    QString userSamplesFolder = {};
};

// The window pointer values.
inline constexpr int kDefaultPointer = 0;
inline constexpr int kBusyPointer = 11;
inline constexpr int kCustomPointer = 99;

inline const QString kHandCursorFile = QStringLiteral("HAND-M.CUR");

class Form1 : public QWidget {
public:
    explicit Form1(Form1Services services);
    ~Form1() override;

    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    // Lifecycle
    void Form_Load();
    void Form_QueryUnload();

    // File list
    void PushButton1_Click();
    bool ListView1_OLEDragOver(const QMimeData& dragged);
    void ListView1_OLEDragDrop(const QMimeData& dragged);
    // Appends paths as a drop does: files as they are, folders walked.
    void AddDroppedPaths(const QStringList& paths);

    // Editing the list
    void ListView1_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void ListView1_DblClick();
    void ListView1_MouseDown(Qt::MouseButton button);
    void ListView1_ItemClick(int item);
    void ListView1_MouseMove(Qt::MouseButtons button, QPoint point);
    void ListView1_MouseUp();
    void PushButton6_Click();

    // Folders
    void PushButton4_Click();

    // Output destination
    void Option1_Click();
    void Option2_Click();
    void Text1_Change();
    void PushButton9_Click();

    // Conversion
    void PushButton2_Click();

    // Sample files
    void ProvideUserSamples();
    void RecordUserSamplesInstead();
    QString SamplesFolder() const;
    void RecordSampleFiles();
    void LoadSampleFiles(ListControl& list);
    void PushButton7_Click();

    // Pointer feedback: the hand over the buttons, the arrow elsewhere, and
    // neither while the hourglass shows.
    void PointerOverButton();
    void PointerOverSurface();

    // The window pointer, which doubles as the busy mark of long runs.
    int MousePointer() const { return mousePointer_; }
    void SetMousePointer(int value);
    bool hasCustomPointer() const { return MouseIcon.has_value(); }

    const SettingsStore& settings() const { return settings_; }
    const QString& programFolder() const { return services_.programFolder; }
    platform::Dialogs& dialogs() { return services_.dialogs; }
    platform::Shell& shell() { return services_.shell; }

    // A message box with OK, no icon and the application title.
    void ShowMessage(const QString& text);
    // Handlers without an error trap show a failure of theirs this way, so that
    // it is seen and the window goes on.
    void ShowUntrappedError(const std::exception& error);

private:
    // Draws the controls, so it comes before them and goes after them.
    std::unique_ptr<QStyle> controlStyle_ = OwnDirectionStyle();

public:
    // Controls, under their design names. Frames come before what they hold, so
    // the held controls are destroyed first.
    CommandButton PushButton1{this};
    CommandButton PushButton4{this};
    CommandButton PushButton6{this};
    CommandButton PushButton7{this};
    QGroupBox Frame1{this};
    OptionButton Option1{&Frame1};
    QGroupBox Frame2{&Frame1};
    QLineEdit Text1{&Frame2};
    CommandButton PushButton9{&Frame2};
    OptionButton Option2{&Frame1};
    CommandButton PushButton2{this};
    TextProgressBar ProgressBar1{this};
    std::unique_ptr<ListControl> ListView1;

    // Holds the last decoded picture; shared with the worker that writes it.
    std::shared_ptr<const engine::Picture> Creator;

    bool IsConverting = false;
    bool CodecStartFailed = false;
    // Set when the window closes, so that a run under way stops after its item.
    bool Unloaded = false;
    // Set once a failed store of the output folder has been reported.
    bool Text1StoreFailureReported = false;

    // Moving items by dragging: the item being moved (by number) and the item
    // under the pointer during one move.
    bool MouseIsDown = false;
    std::optional<int> DragItem;
    std::optional<int> HitItem;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement;
    class ListEvents;

    ErrorTrap trap(const QString& procedure);
    std::vector<QWidget*> hoverButtons();
    std::vector<QWidget*> hoverWatched();
    void buildControls();
    void giveAccessibleNames();
    void connectHandlers();
    void placeControls();

    Form1Services services_;
    SettingsStore settings_;
    std::vector<Placement> placements_;
    std::unique_ptr<ListEvents> listEvents_;
    int mousePointer_ = kDefaultPointer;
    std::optional<QCursor> MouseIcon;  // the custom pointer picture
};

// Twips of the window's design to pixels (15 twips to a pixel).
int Twips(int twips);

}  // namespace app
