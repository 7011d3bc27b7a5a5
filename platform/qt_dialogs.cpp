#include "platform/qt_dialogs.h"

#include "platform/file_name.h"
#include "platform/file_system.h"
#include "platform/runtime_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTranslator>

#include <memory>

namespace platform {

QString TextForDisplay(const QString& text) {
    // A report may name a file whose name is not valid UTF-8.
    QString shown = DisplayFileName(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

int TitleBarWidth(const QString& title) {
    constexpr int kTitleBarButtons = 4;
    constexpr int kTitleBarButtonWidth = 24;
    constexpr int kTitleBarEnd = 12;
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons * kTitleBarButtonWidth +
           2 * kTitleBarEnd;
}

namespace {

// A box is centred on its owner, and a window not shown yet (during start-up)
// has no place but the screen's top-left corner: a box over such a window goes
// without an owner, centred on the screen.
QWidget* MessageBoxOwner(QWidget* owner) {
    return owner != nullptr && owner->window()->isVisible() ? owner : nullptr;
}

// A box sizes itself to its text when shown, whatever minimum width it was
// given, and leaves a short title room for barely two buttons of a title bar;
// what its layout holds it keeps.
void KeepTitleInView(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    auto spacer = std::make_unique<QSpacerItem>(TitleBarWidth(box.windowTitle()), 0,
                                                QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(spacer.release(), grid->rowCount(), 0, 1, grid->columnCount());  // owns it
}

}  // namespace

MessageAnswer QtDialogs::messageBox(QWidget* owner, const MessageBoxRequest& request) {
    QMessageBox box(MessageBoxOwner(owner));
    box.setWindowTitle(request.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(TextForDisplay(request.text));
    box.setIcon(request.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (request.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        KeepTitleInView(box);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    KeepTitleInView(box);
    box.exec();
    return MessageAnswer::Ok;
}

namespace {

// "JPG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|" to its description and its patterns.
std::pair<QString, QStringList> SplitFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    return {parts.value(0), parts.value(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)};
}

// The folder that holds every chosen file, or the empty text when they lie in
// different folders (names typed with a folder part, such as "Camera/a.jpg").
QString SharedFolder(const QStringList& chosen) {
    const QString folder = QFileInfo(chosen.first()).absolutePath();
    for (const QString& path : chosen) {
        if (QFileInfo(path).absolutePath() != folder) {
            return {};
        }
    }
    return folder;
}

// Qt's type box splits an entry's patterns at spaces only, so choosing the entry
// again would apply "*.jpg;*.jpeg" as one pattern that no file matches. The
// program's own patterns are put back each time, after Qt has set its one.
void KeepPatternsOnTypeChoice(QFileDialog& dialog, const QStringList& patterns) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) {
        return;
    }
    const auto showOnlyPatterns = [model, patterns] {
        model->setNameFilters(patterns);
        model->setNameFilterDisables(false);
    };
    showOnlyPatterns();
    QObject::connect(&dialog, &QFileDialog::filterSelected, model, showOnlyPatterns);
}

}  // namespace

QString OpenFilesResult(const QStringList& chosen, int bufferSize) {
    QString result;
    if (chosen.size() == 1) {
        result = chosen.first();
    } else if (chosen.size() > 1) {
        // Files of one folder give that folder and bare names; files of several
        // folders give an empty folder part and full paths, so that a name never
        // lands in another file's folder.
        const QString folder = SharedFolder(chosen);
        result = folder;
        for (const QString& path : chosen) {
            const QFileInfo file(path);
            result += QChar(0) + (folder.isEmpty() ? file.absoluteFilePath() : file.fileName());
        }
    }
    if (result.size() + 1 > bufferSize) {
        throw RuntimeError(error_number::kDialogBufferTooSmall,
                           DescriptionOf(error_number::kDialogBufferTooSmall));
    }
    return result;
}

QString QtDialogs::openFiles(QWidget* owner, const OpenFilesRequest& request) {
    const auto [description, patterns] = SplitFilter(request.filter);
    QFileDialog dialog(owner, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog only chooses files. Qt's own dialog would delete the selected
    // file on the Delete key, which in this program means "remove from the list",
    // and offers rename and new folder; read-only turns all of them off.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multipleSelection ? QFileDialog::ExistingFiles
                                                 : QFileDialog::ExistingFile);
    dialog.setNameFilter(description);
    // Camera files are named IMG_0001.JPG as often as a.jpg: the patterns match
    // whatever the letter case.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    KeepPatternsOnTypeChoice(dialog, patterns);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    QStringList chosen = dialog.selectedFiles();
    for (QString& path : chosen) {
        path = PathFromQtDialog(path);
    }
    return OpenFilesResult(chosen, request.bufferSize);
}

QString QtDialogs::pickFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) {
    QFileDialog dialog(owner, prompt);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (!initialFolder.isEmpty() && QFileInfo(initialFolder).isDir()) {
        dialog.setDirectory(initialFolder);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return PathFromQtDialog(QDir::cleanPath(dialog.selectedFiles().first()));
}

bool InstallQtTranslations() {
    static QTranslator qtbase;
    QCoreApplication::removeTranslator(&qtbase);
    if (!qtbase.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    return QCoreApplication::installTranslator(&qtbase);
}

}  // namespace platform
