#include "app/main_window.h"

#include "app/appearance.h"
#include "app/error_report.h"
#include "app/path_helpers.h"
#include "engine/codec_startup.h"
#include "platform/dialogs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <algorithm>

namespace app {

namespace {

const QString kTagForm = QStringLiteral("Kestrune2021/08/31.Form1.");

// The client area of the window's design, in twips.
constexpr int kDesignWidthTwips = 8040;
constexpr int kDesignHeightTwips = 6675;
constexpr int kColumnWidthTwips = 7000;

const QString kListColumn = QStringLiteral("JPG File(s)");

QFont ArialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

QRect DesignRect(int left, int top, int width, int height) {
    return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

// Qt tells assistive tools of a plain top-level QWidget as a filler; the
// window is a window to them.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
};

// Qt lends a frame without a caption the caption of the frame around it, which
// would announce Frame2 as a second "Save Option"; it has no name.
class UntitledFrameAccessible final : public QAccessibleWidget {
public:
    explicit UntitledFrameAccessible(QGroupBox* frame)
        : QAccessibleWidget(frame, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return widget()->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }
};

// Qt's accessibility cache owns the interfaces made here.
QAccessibleInterface* WindowAccessibleOf(const QString& className, QObject* object) {
    if (auto* window = dynamic_cast<Form1*>(object);
        window != nullptr && className == QLatin1String("QWidget")) {
        return std::make_unique<WindowAccessible>(window).release();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(object);
        frame != nullptr && frame->title().isEmpty() && dynamic_cast<Form1*>(frame->window())) {
        return std::make_unique<UntitledFrameAccessible>(frame).release();
    }
    return nullptr;
}

void InstallWindowAccessible() {
    [[maybe_unused]] static const bool installed =
        (QAccessible::installFactory(&WindowAccessibleOf), true);
}

}  // namespace

int Twips(int twips) {
    return qRound(twips / 15.0);
}

// How a control follows a change of the window's size: a share of the extra
// width moves or widens it, the extra height moves or heightens it.
struct Form1::Placement {
    enum Share { None, Half, Rest, Full };
    QWidget* widget;
    QRect design;
    Share moveX = None;
    Share growWidth = None;
    bool moveY = false;
    bool growHeight = false;

    static int shareOf(int extra, Share share) {
        switch (share) {
            case Half:
                return extra / 2;
            case Rest:
                return extra - extra / 2;
            case Full:
                return extra;
            case None:
                break;
        }
        return 0;
    }
};

// Hands the list's events to the window's handlers.
class Form1::ListEvents final : public ListControlEvents {
public:
    explicit ListEvents(Form1& window) : w_(window) {}
    bool dragOver(const QMimeData& dragged) override { return w_.ListView1_OLEDragOver(dragged); }
    void drop(const QMimeData& dragged) override { w_.ListView1_OLEDragDrop(dragged); }
    void keyDown(int key, Qt::KeyboardModifiers modifiers) override {
        w_.ListView1_KeyDown(key, modifiers);
    }
    void doubleClick() override { w_.ListView1_DblClick(); }
    void mouseDown(Qt::MouseButton button) override { w_.ListView1_MouseDown(button); }
    void itemClick(int number) override { w_.ListView1_ItemClick(number); }
    void mouseMove(Qt::MouseButtons buttons, QPoint point) override {
        w_.ListView1_MouseMove(buttons, point);
    }
    void mouseUp() override { w_.ListView1_MouseUp(); }

private:
    Form1& w_;
};

// The controls make their interfaces for assistive tools while they are built:
// the window's factory is in place before.
Form1::Form1(Form1Services services)
    : QWidget((InstallWindowAccessible(), nullptr)),
      ListView1(CreateListView1(this)),
      services_(std::move(services)),
      settings_(services_.settingsFolder),
      listEvents_(std::make_unique<ListEvents>(*this)) {
    buildControls();
    connectHandlers();
}

Form1::~Form1() {
    ListView1->setEvents(nullptr);
}

void Form1::buildControls() {
    // The window keeps its designed layout and its texts' direction in every
    // language: Qt's own translation of a right-to-left language turns the
    // whole program around, and that stays so for Qt's dialogs only.
    setLayoutDirection(Qt::LeftToRight);
    const QSize designSize(Twips(kDesignWidthTwips), Twips(kDesignHeightTwips));
    resize(designSize);
    setMinimumSize(designSize);
    setFont(ArialBold(9));
    GiveDesignedColours(*this);

    const QFont buttonFont = ArialBold(11.25);
    const struct {
        QPushButton& button;
        const char* caption;
    } buttons[] = {{PushButton1, "Add JPG File(s)"},
                   {PushButton4, "Add All JPG File(s) In Folder"},
                   {PushButton6, "Clear List"},
                   {PushButton7, "Load Sample/Example Files"},
                   {PushButton9, "..."},
                   {PushButton2, "Start Converting"}};
    for (const auto& [button, caption] : buttons) {
        button.setText(QString::fromUtf8(caption));
        button.setFont(buttonFont);
        button.setAutoDefault(false);
    }
    Frame1.setTitle(QStringLiteral("Save Option"));
    Option1.setText(QStringLiteral("Save results to this folder:"));
    Option2.setText(QStringLiteral("Save results in folder of original file"));
    ProgressBar1.setRange(0, 100);
    ProgressBar1.setValue(0);
    ProgressBar1.setAlignment(Qt::AlignCenter);
    ProgressBar1.setText(QStringLiteral("Progress Bar"));
    giveAccessibleNames();

    using P = Placement;
    placements_ = {
        {ListView1->widget(), DesignRect(120, 120, 7800, 2535), P::None, P::Full, false, true},
        {&PushButton1, DesignRect(120, 2750, 3840, 405), P::None, P::Half, true, false},
        {&PushButton4, DesignRect(4080, 2750, 3840, 405), P::Half, P::Rest, true, false},
        {&PushButton6, DesignRect(120, 3260, 3840, 405), P::None, P::Half, true, false},
        {&PushButton7, DesignRect(4080, 3260, 3840, 405), P::Half, P::Rest, true, false},
        {&Frame1, DesignRect(120, 3720, 7800, 1815), P::None, P::Full, true, false},
        {&Option1, DesignRect(240, 300, 3615, 255), P::None, P::None, false, false},
        {&Frame2, DesignRect(480, 510, 6840, 810), P::None, P::Full, false, false},
        {&Text1, DesignRect(240, 300, 5670, 345), P::None, P::Full, false, false},
        {&PushButton9, DesignRect(6000, 300, 600, 345), P::Full, P::None, false, false},
        {&Option2, DesignRect(240, 1410, 3615, 255), P::None, P::None, false, false},
        {&PushButton2, DesignRect(120, 5650, 7800, 405), P::None, P::Full, true, false},
        {&ProgressBar1, DesignRect(120, 6170, 7800, 405), P::None, P::Full, true, false},
    };
    placeControls();
    DrawControlsWith(*this, *controlStyle_);

    // The list is first in the tab order, then the controls in the design's order.
    // Assistive tools walk the children in the order they were made, and the
    // list is made last: it is put first, under the rest, which it overlaps nowhere.
    ListView1->widget()->lower();
    setTabOrder(ListView1->widget(), &PushButton1);
    setTabOrder(&PushButton1, &PushButton4);
    setTabOrder(&PushButton4, &PushButton6);
    setTabOrder(&PushButton6, &PushButton7);
    setTabOrder(&PushButton7, &Option1);
    setTabOrder(&Option1, &Text1);
    setTabOrder(&Text1, &PushButton9);
    setTabOrder(&PushButton9, &Option2);
    setTabOrder(&Option2, &PushButton2);
    // and has the keyboard when the window first shows
    ListView1->widget()->setFocus(Qt::OtherFocusReason);
}

// What assistive tools read for the controls whose look names them only by
// their place or a sign: a name, and for the list its hover hint.
void Form1::giveAccessibleNames() {
    Text1.setAccessibleName(QStringLiteral("Save results to this folder"));
    PushButton9.setAccessibleName(QStringLiteral("Choose folder"));
    ListView1->widget()->setAccessibleName(kListColumn);
    ProgressBar1.setAccessibleName(QStringLiteral("Conversion progress"));
}

void Form1::placeControls() {
    const int extraWidth = std::max(0, width() - Twips(kDesignWidthTwips));
    const int extraHeight = std::max(0, height() - Twips(kDesignHeightTwips));
    for (const Placement& p : placements_) {
        QRect r = p.design;
        r.translate(Placement::shareOf(extraWidth, p.moveX), p.moveY ? extraHeight : 0);
        r.setWidth(r.width() + Placement::shareOf(extraWidth, p.growWidth));
        r.setHeight(r.height() + (p.growHeight ? extraHeight : 0));
        p.widget->setGeometry(r);
    }
}

void Form1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

void Form1::connectHandlers() {
    connect(&Option1, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked) {
            Option1_Click();
        }
    });
    connect(&Option2, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked) {
            Option2_Click();
        }
    });
    connect(&Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(&PushButton1, &QPushButton::clicked, this, [this] { PushButton1_Click(); });
    connect(&PushButton4, &QPushButton::clicked, this, [this] { PushButton4_Click(); });
    ListView1->setEvents(listEvents_.get());
    connect(&PushButton6, &QPushButton::clicked, this, [this] { PushButton6_Click(); });
    connect(&PushButton7, &QPushButton::clicked, this, [this] { PushButton7_Click(); });
    for (QWidget* watched : hoverWatched()) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }
    connect(&PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Click(); });
    connect(&PushButton9, &QPushButton::clicked, this, [this] { PushButton9_Click(); });
}

std::vector<QWidget*> Form1::hoverButtons() {
    return {&PushButton1, &PushButton2, &PushButton4, &PushButton6, &PushButton7, &PushButton9};
}

std::vector<QWidget*> Form1::hoverWatched() {
    std::vector<QWidget*> watched = hoverButtons();
    watched.insert(watched.end(), {this, &Frame1, &Frame2});
    return watched;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        const std::vector<QWidget*> buttons = hoverButtons();
        auto* widget = static_cast<QWidget*>(watched);
        if (std::find(buttons.begin(), buttons.end(), widget) != buttons.end()) {
            // Qt hands a disabled button's moves to its filters all the same;
            // the hand would promise a click that the button refuses.
            if (widget->isEnabled()) {
                PointerOverButton();
            } else {
                PointerOverSurface();
            }
        } else if (widget->childAt(static_cast<QMouseEvent*>(event)->position().toPoint()) ==
                   nullptr) {
            // Only over the bare surface: a move the control under the pointer
            // passed up to its container was that control's business.
            PointerOverSurface();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::PointerOverButton() {
    if (MousePointer() != kBusyPointer) {
        SetMousePointer(kCustomPointer);
    }
}

void Form1::PointerOverSurface() {
    if (MousePointer() != kBusyPointer) {
        SetMousePointer(kDefaultPointer);
    }
}

ErrorTrap Form1::trap(const QString& procedure) {
    return ErrorTrap(services_.dialogs, this, kTagForm + procedure);
}

void Form1::ShowMessage(const QString& text) {
    services_.dialogs.messageBox(
        this, {text, AppTitle(), platform::MessageIcon::None, platform::MessageButtons::Ok});
}

void Form1::ShowUntrappedError(const std::exception& error) {
    const auto* runtimeError = dynamic_cast<const platform::RuntimeError*>(&error);
    const QString text = runtimeError != nullptr ? runtimeError->description()
                                                 : QString::fromLocal8Bit(error.what());
    services_.dialogs.messageBox(
        this, {text, AppTitle(), platform::MessageIcon::Warning, platform::MessageButtons::Ok});
}

void Form1::SetMousePointer(int value) {
    mousePointer_ = value;
    if (value == kBusyPointer) {
        setCursor(Qt::WaitCursor);
    } else if (value == kCustomPointer && MouseIcon) {
        setCursor(*MouseIcon);
    } else {
        setCursor(Qt::ArrowCursor);
    }
    // Controls with a cursor of their own would hide the hourglass: the text
    // box's I-beam and the list's pointer give way to it while it is set.
    const bool busy = value == kBusyPointer;
    Text1.setCursor(busy ? Qt::WaitCursor : Qt::IBeamCursor);
    ListView1->setBusyPointer(busy);
}

void Form1::Form_Load() {
    ErrorTrap t = trap(QStringLiteral("Form_Load"));
    const QString cursorFile = QDir(programFolder()).filePath(kHandCursorFile);

    t.step(100, [&] { ApplySkin(*this, programFolder()); });
    if (t.test(102, [&] { return FileExists(cursorFile); })) {
        t.step(104, [&] { MouseIcon = LoadCursorFile(cursorFile); });
    }
    t.step(106, [&] { ProvideUserSamples(); });
    if (t.test(108, [&] { return settings_.read(QStringLiteral("Snapshot"), {}).isEmpty(); })) {
        t.step(108, [&] { RecordSampleFiles(); });
    } else {
        t.step(110, [&] { RecordUserSamplesInstead(); });
    }
    if (t.test(128, [&] { return settings_.read(QStringLiteral("Snapshot"), {}).isEmpty(); })) {
        t.step(128, [&] { RecordSampleFiles(); });
    }
    t.step(130, [&] {
        setWindowTitle(kProductName);
        setWindowIcon(ProgramIcon());
        SetAppTitle();
    });
    t.step(132, [&] { ListView1->addColumnHeader(kListColumn); });
    t.step(134, [&] { ListView1->setColumnWidth(0, Twips(kColumnWidthTwips)); });
    t.step(136, [&] {
        const QString folder = DefaultOutputFolder(services_.shell);
        Text1.setText(settings_.read(QStringLiteral("Text1"), folder));
    });
    // Restoring an option does not run its click handling: that would store both
    // keys at line 138 and so change what line 140 reads.
    t.step(138, [&] {
        const bool value =
            TextToBoolean(settings_.read(QStringLiteral("Option1"), QStringLiteral("1")));
        const QSignalBlocker blocker(Option1);
        Option1.setChecked(value);
    });
    t.step(140, [&] {
        const bool value =
            TextToBoolean(settings_.read(QStringLiteral("Option2"), QStringLiteral("0")));
        const QSignalBlocker blocker(Option2);
        Option2.setChecked(value);
    });
    if (t.test(142, [&] { return Option1.isChecked(); })) {
        t.step(144, [&] { Frame2.setEnabled(true); });
    } else {
        t.step(146, [&] { Frame2.setEnabled(false); });
    }
    if (t.test(148, [&] { return !services_.codec.start(); })) {
        t.step(150, [&] { ShowMessage(QStringLiteral("GDI+ Initialization Failed.")); });
        t.step(152, [&] { CodecStartFailed = true; });
    }
}

void Form1::Form_QueryUnload() {
    ErrorTrap t = trap(QStringLiteral("Form_QueryUnload"));
    t.step(100, [&] { services_.codec.shutdown(); });
}

void Form1::closeEvent(QCloseEvent* event) {
    Unloaded = true;
    Form_QueryUnload();
    event->accept();
}

}  // namespace app
