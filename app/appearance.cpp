#include "app/appearance.h"

#include "platform/runtime_error.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace app {

namespace {

// A ground and the text colours that belong on it. The window and its plain
// controls are given a ground by design; leaving their text colour to the
// theme puts a dark theme's light text on the designed white.
struct ColourPair {
    QColor ground;
    QColor text;
    QColor disabledText;
};

void GiveColourPair(QWidget& widget, const ColourPair& pair) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, pair.ground);
    palette.setColor(QPalette::WindowText, pair.text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, pair.disabledText);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The theme's own button face comes with the theme's own button text.
ColourPair ButtonFaceOf(const QPalette& theme) {
    return {theme.color(QPalette::Button), theme.color(QPalette::ButtonText),
            theme.color(QPalette::Disabled, QPalette::ButtonText)};
}

bool IsPlainControl(const QWidget& widget) {
    return qobject_cast<const QRadioButton*>(&widget) != nullptr ||
           qobject_cast<const QCheckBox*>(&widget) != nullptr ||
           qobject_cast<const QGroupBox*>(&widget) != nullptr ||
           qobject_cast<const QLabel*>(&widget) != nullptr;
}

QString ReadStyleSheet(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw platform::RuntimeError(
            platform::error_number::kPathFileAccess,
            platform::DescriptionOf(platform::error_number::kPathFileAccess) +
                QStringLiteral(": ") + path);
    }
    return QString::fromUtf8(file.readAll());
}

// A .cur file keeps the hot spot where an .ico keeps planes and bit count:
// bytes 4-5 of the directory entry, after the 6-byte header.
QPoint HotSpotOf(const QByteArray& bytes) {
    if (bytes.size() < 22 || bytes[2] != 2 || bytes[3] != 0) {
        return {-1, -1};
    }
    const auto byteAt = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    return {byteAt(10) | (byteAt(11) << 8), byteAt(12) | (byteAt(13) << 8)};
}

// Sets the painter's direction to the option's, which is that of the widget
// drawn, for one drawing.
class PainterDirection {
public:
    PainterDirection(QPainter* painter, const QStyleOption* option)
        : painter_(painter), before_(painter->layoutDirection()) {
        if (option != nullptr) {
            painter_->setLayoutDirection(option->direction);
        }
    }
    ~PainterDirection() { painter_->setLayoutDirection(before_); }
    PainterDirection(const PainterDirection&) = delete;
    PainterDirection& operator=(const PainterDirection&) = delete;

private:
    QPainter* painter_;
    Qt::LayoutDirection before_;
};

class OwnDirectionProxy final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const PainterDirection direction(painter, option);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const PainterDirection direction(painter, option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const PainterDirection direction(painter, option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

}  // namespace

std::unique_ptr<QStyle> OwnDirectionStyle() {
    // The proxy owns its base: a style of the application style's kind of its own.
    return std::make_unique<OwnDirectionProxy>(
        QStyleFactory::create(QApplication::style()->name()));
}

void DrawControlsWith(QWidget& window, QStyle& style) {
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isWindow()) {
            control->setStyle(&style);
        }
    }
}

void GiveDesignedColours(QWidget& window) {
    // Black on white, grey when disabled: the design's control text and grey
    // text on its window colour.
    GiveColourPair(window, {Qt::white, Qt::black, QColor(0x6d, 0x6d, 0x6d)});
}

void ApplySkin(QWidget& window, const QString& programFolder) {
    const QFileInfo skin(QDir(programFolder).filePath(kSkinFile));
    if (!skin.isFile() || skin.isHidden()) {
        return;
    }
    const ColourPair buttonFace = ButtonFaceOf(window.palette());
    GiveColourPair(window, buttonFace);
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (IsPlainControl(*child)) {
            GiveColourPair(*child, buttonFace);
        }
    }
    window.setStyleSheet(ReadStyleSheet(skin.filePath()));
}

QCursor LoadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw platform::RuntimeError(
            platform::error_number::kFileNotFound,
            platform::DescriptionOf(platform::error_number::kFileNotFound) + QStringLiteral(": ") +
                path);
    }
    const QByteArray bytes = file.readAll();
    QImage image;
    if (!image.loadFromData(bytes, "ICO") && !image.loadFromData(bytes)) {
        throw platform::RuntimeError(
            platform::error_number::kInvalidPicture,
            platform::DescriptionOf(platform::error_number::kInvalidPicture) +
                QStringLiteral(": ") + path);
    }
    const QPoint hotSpot = HotSpotOf(bytes);
    return QCursor(QPixmap::fromImage(image), hotSpot.x(), hotSpot.y());
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);
        // A photo card turning into a stack of pages.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2d, 0x5b, 0x8c));
        painter.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
        painter.setBrush(QColor(0xf2, 0xf2, 0xee));
        painter.drawRect(QRectF(30, 14, 22, 30));
        painter.setBrush(QColor(0xd8, 0xd8, 0xd2));
        painter.drawRect(QRectF(34, 18, 22, 30));
        painter.setBrush(QColor(0xff, 0xc1, 0x4d));
        painter.drawEllipse(QRectF(10, 14, 12, 12));
        QPainterPath hill;
        hill.moveTo(8, 50);
        hill.lineTo(20, 32);
        hill.lineTo(30, 50);
        hill.closeSubpath();
        painter.setBrush(QColor(0x6c, 0xc0, 0x6a));
        painter.drawPath(hill);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace app
