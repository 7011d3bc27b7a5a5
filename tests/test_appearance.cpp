#include "app/appearance.h"
#include "app/main_window.h"
#include "platform/qt_dialogs.h"
#include "support/jpeg_fixtures.h"
#include "support/qt_language.h"
#include "support/window_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using testing::WindowHarness;

namespace {

// A dark theme as qt6ct or a desktop's colour scheme hands it to Qt: light
// texts on dark grounds in every role.
QPalette DarkPalette() {
    const QColor ground(42, 46, 50);
    const QColor face(49, 54, 59);
    const QColor deep(35, 35, 35);
    const QColor light(240, 240, 240);
    const QColor grey(127, 127, 127);
    const QColor accent(42, 130, 218);
    QPalette p;
    p.setColor(QPalette::Window, ground);
    p.setColor(QPalette::WindowText, light);
    p.setColor(QPalette::Base, deep);
    p.setColor(QPalette::AlternateBase, ground);
    p.setColor(QPalette::Text, light);
    p.setColor(QPalette::PlaceholderText, grey);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::ButtonText, light);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(66, 66, 66));
    p.setColor(QPalette::Mid, QColor(45, 45, 45));
    p.setColor(QPalette::Dark, deep);
    p.setColor(QPalette::Shadow, QColor(20, 20, 20));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, deep);
    p.setColor(QPalette::ToolTipText, light);
    p.setColor(QPalette::Link, accent);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        p.setColor(QPalette::Disabled, role, grey);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
    return p;
}

// WCAG 2 relative luminance of an sRGB colour.
double RelativeLuminance(QRgb colour) {
    const auto linear = [](int channel) {
        const double s = channel / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

double ContrastRatio(QRgb a, QRgb b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text drawn in `area` shows: its ground is the commonest colour there,
// its ink the pixel that stands out most from the ground (the full-strength
// core of a stroke; the edges are blends of the two).
struct Measured {
    QRgb ground = 0;
    QRgb ink = 0;
    double ratio = 1.0;
};

Measured MeasureText(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    Measured m;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            m.ground = colour;
        }
    }
    m.ink = m.ground;
    for (const auto& [colour, count] : counts) {
        const double ratio = ContrastRatio(colour, m.ground);
        if (ratio > m.ratio) {
            m.ratio = ratio;
            m.ink = colour;
        }
    }
    return m;
}

QRect InWindow(const QWidget& widget, const QRect& rect, const QWidget& window) {
    return rect.translated(widget.mapTo(&window, QPoint(0, 0)));
}

QRect OptionLabelArea(const QRadioButton& option) {
    QStyleOptionButton o;
    o.initFrom(&option);
    o.text = option.text();
    return option.style()->subElementRect(QStyle::SE_RadioButtonContents, &o, &option);
}

QRect FrameTitleArea(const QGroupBox& frame) {
    QStyleOptionGroupBox o;
    o.initFrom(&frame);
    o.text = frame.title();
    o.textAlignment = frame.alignment();
    o.lineWidth = 1;
    o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return frame.style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, &frame);
}

QRect ButtonTextArea(const QPushButton& button) {
    QStyleOptionButton o;
    o.initFrom(&button);
    o.text = button.text();
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &o, &button);
}

// The bar's inside, within its frame; the text sits in the middle of it.
QRect BarInside(const QProgressBar& bar) {
    return bar.rect().adjusted(3, 3, -3, -3);
}

struct TextPlace {
    QString name;
    QRect area;  // in the window
};

std::vector<TextPlace> TextsOf(app::Form1& w) {
    auto* list = qobject_cast<QTreeView*>(w.ListView1->widget());
    QHeaderView* header = list->header();
    const QRect headerSection(header->sectionViewportPosition(0), 0, header->sectionSize(0),
                              header->height());
    const auto itemArea = [&](int row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        return InWindow(*list->viewport(), r, w);
    };
    return {
        {QStringLiteral("frame title"), InWindow(w.Frame1, FrameTitleArea(w.Frame1), w)},
        {QStringLiteral("first option"), InWindow(w.Option1, OptionLabelArea(w.Option1), w)},
        {QStringLiteral("second option"), InWindow(w.Option2, OptionLabelArea(w.Option2), w)},
        {QStringLiteral("folder box"), InWindow(w.Text1, w.Text1.rect().adjusted(3, 3, -3, -3), w)},
        {QStringLiteral("button"), InWindow(w.PushButton1, ButtonTextArea(w.PushButton1), w)},
        {QStringLiteral("list header"),
         InWindow(*header->viewport(), headerSection.adjusted(2, 2, -2, -2), w)},
        {QStringLiteral("list item"), itemArea(0)},
        {QStringLiteral("selected list item"), itemArea(1)},
        {QStringLiteral("progress bar"), InWindow(w.ProgressBar1, BarInside(w.ProgressBar1), w)},
    };
}

// The window as it stands after loading, with two files listed and the
// second selected, and the progress bar at `progress` percent.
QImage LoadedWindow(WindowHarness& h, int progress) {
    app::Form1& w = h.load();
    w.ListView1->append(QStringLiteral("/photos/a.jpg"));
    w.ListView1->append(QStringLiteral("/photos/b.jpg"));
    w.ListView1->select(2);
    w.ProgressBar1.setValue(progress);
    w.ProgressBar1.setText(QStringLiteral("Processing: a.jpg"));
    return w.grab().toImage();
}

// Each control of the loaded window drawn on its own, by its design name, with
// texts that begin or end in neutral characters (slashes, colons, brackets),
// which a right-to-left reading would move to the other end.
std::map<QString, QImage> ControlsDrawn(WindowHarness& h) {
    app::Form1& w = h.load();
    w.ListView1->append(QStringLiteral("/photos/a.jpg"));
    w.ListView1->append(QStringLiteral("/photos/b (2).jpg"));
    w.ListView1->select(2);
    w.ProgressBar1.setValue(40);
    w.ProgressBar1.setText(QStringLiteral("Processing: b (2).jpg"));
    std::map<QString, QImage> drawn;
    const std::pair<const char*, QWidget*> controls[] = {
        {"ListView1", w.ListView1->widget()},
        {"PushButton1", &w.PushButton1},
        {"PushButton4", &w.PushButton4},
        {"PushButton6", &w.PushButton6},
        {"PushButton7", &w.PushButton7},
        {"Frame1", &w.Frame1},
        {"Option1", &w.Option1},
        {"Frame2", &w.Frame2},
        {"Text1", &w.Text1},
        {"PushButton9", &w.PushButton9},
        {"Option2", &w.Option2},
        {"PushButton2", &w.PushButton2},
        {"ProgressBar1", &w.ProgressBar1},
        {"whole window", &w},
    };
    for (const auto& [name, control] : controls) {
        drawn[QString::fromLatin1(name)] = control->grab().toImage();
    }
    return drawn;
}

}  // namespace

class TestAppearance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void every_text_stands_out_from_its_ground_on_a_dark_theme_data() {
        QTest::addColumn<bool>("skinned");
        QTest::addColumn<int>("progress");
        QTest::newRow("designed_white_at_start") << false << 0;
        QTest::newRow("designed_white_with_a_full_bar") << false << 100;
        QTest::newRow("skin_button_face_at_start") << true << 0;
    }

    // Measured on the rendered pixels, not the palette: a colour that the
    // style or a style sheet draws differently would fool a palette check.
    void every_text_stands_out_from_its_ground_on_a_dark_theme() {
        QFETCH(bool, skinned);
        QFETCH(int, progress);
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QApplication::setPalette(DarkPalette());
        WindowHarness h;
        if (skinned) {
            // A skin that leaves colours alone: the grounds are the theme's button face.
            QVERIFY(QDir(h.programFolder.path()).mkpath(QStringLiteral("x")));
            QVERIFY(testing::WriteFile(h.programFolder.filePath(app::kSkinFile),
                                       "QPushButton { font-style: italic; }"));
        }
        const QImage image = LoadedWindow(h, progress);
        QStringList unreadable;
        for (const TextPlace& text : TextsOf(*h.window)) {
            const Measured m = MeasureText(image, text.area);
            if (m.ratio < 4.5) {
                unreadable << QStringLiteral("%1: #%2 on #%3, %4:1")
                                  .arg(text.name)
                                  .arg(m.ink & 0xffffffu, 6, 16, QLatin1Char('0'))
                                  .arg(m.ground & 0xffffffu, 6, 16, QLatin1Char('0'))
                                  .arg(m.ratio, 0, 'f', 2);
            }
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
    }

    void every_control_looks_as_in_english_under_a_right_to_left_language_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("file");
        QTest::newRow("arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << "qtbase_ar.qm";
        QTest::newRow("hebrew") << QLocale(QLocale::Hebrew, QLocale::Israel) << "qtbase_he.qm";
        QTest::newRow("persian") << QLocale(QLocale::Persian, QLocale::Iran) << "qtbase_fa.qm";
    }

    // Qt's translation of a right-to-left language turns the program's
    // direction around; the window's texts are English and keep their design,
    // pixel for pixel.
    void every_control_looks_as_in_english_under_a_right_to_left_language() {
        QFETCH(QLocale, locale);
        QFETCH(QString, file);
        if (!testing::QtTranslationInstalled(file)) {
            QSKIP(qPrintable(file + QStringLiteral(" of Qt's translations is not installed")));
        }
        WindowHarness english;
        const std::map<QString, QImage> expected = ControlsDrawn(english);

        const testing::QtLanguage language(locale);
        QVERIFY(language.installed());
        // As Qt does on the translation's change of language, whatever the platform.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        WindowHarness translated;
        const std::map<QString, QImage> drawn = ControlsDrawn(translated);

        QStringList changed;
        for (const auto& [name, image] : expected) {
            if (drawn.at(name) != image) {
                changed << name;
            }
        }
        QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("drawn otherwise than in English: ") +
                                               changed.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
