#include "app/path_helpers.h"
#include "platform/runtime_error.h"
#include "support/test_doubles.h"

#include <QTemporaryDir>
#include <QTest>

using app::PathStyle;

namespace {

enum class Helper { FileName, FolderPart, StripExtension, Collapse };

QString Apply(Helper helper, const QString& input, PathStyle style) {
    switch (helper) {
        case Helper::FileName:
            return app::GetFileName(input, style);
        case Helper::FolderPart:
            return app::GetFolderPart(input, style);
        case Helper::StripExtension:
            return app::StripExtension(input);
        case Helper::Collapse:
            return app::CollapseBackslashes(input, style);
    }
    return {};
}

}  // namespace

class PathHelpersTest : public QObject {
    Q_OBJECT

private slots:
    void helpers_data() {
        QTest::addColumn<int>("helper");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, Helper h, PathStyle s, const QString& in,
                            const QString& out) {
            QTest::newRow(name) << static_cast<int>(h) << static_cast<int>(s) << in << out;
        };
        const auto W = PathStyle::Windows;
        const auto P = PathStyle::Posix;
        // The documented examples, in Windows style.
        row("win_file_name_of_full_path", Helper::FileName, W, "C:\\Pics\\a.jpg", "a.jpg");
        row("win_file_name_of_bare_name", Helper::FileName, W, "a.jpg", "a.jpg");
        row("win_file_name_of_folder", Helper::FileName, W, "C:\\Pics\\", "");
        row("win_folder_part_of_full_path", Helper::FolderPart, W, "C:\\Pics\\a.jpg", "C:\\Pics\\");
        row("win_folder_part_of_bare_name", Helper::FolderPart, W, "a.jpg", "");
        row("strip_keeps_inner_dots", Helper::StripExtension, W, "a.b.jpg", "a.b");
        row("strip_keeps_leading_dot_name", Helper::StripExtension, W, ".jpg", ".jpg");
        row("strip_without_extension", Helper::StripExtension, W, "scan", "scan");
        row("strip_trailing_dot", Helper::StripExtension, W, "scan.", "scan");
        row("strip_empty", Helper::StripExtension, W, "", "");
        row("win_collapse_doubled", Helper::Collapse, W, "D:\\Out\\\\a.tiff", "D:\\Out\\a.tiff");
        row("win_collapse_three_become_two", Helper::Collapse, W, "C:\\a\\\\\\b", "C:\\a\\\\b");
        row("win_collapse_four_become_two", Helper::Collapse, W, "C:\\a\\\\\\\\b", "C:\\a\\\\b");
        row("win_collapse_network_path", Helper::Collapse, W, "\\\\srv\\share\\\\a.tiff",
            "\\\\srv\\share\\a.tiff");
        row("win_collapse_three_leading", Helper::Collapse, W, "\\\\\\srv\\x", "\\\\srv\\x");
        row("win_collapse_one_leading", Helper::Collapse, W, "\\dir\\a", "\\\\dir\\a");
        row("win_collapse_lone_separator", Helper::Collapse, W, "\\", "\\\\");
        row("win_collapse_empty", Helper::Collapse, W, "", "");
        // Their POSIX counterparts, in the native style.
        row("posix_file_name_of_full_path", Helper::FileName, P, "/pics/a.jpg", "a.jpg");
        row("posix_file_name_of_bare_name", Helper::FileName, P, "a.jpg", "a.jpg");
        row("posix_file_name_of_folder", Helper::FileName, P, "/pics/", "");
        row("posix_folder_part_of_full_path", Helper::FolderPart, P, "/pics/a.jpg", "/pics/");
        row("posix_folder_part_of_bare_name", Helper::FolderPart, P, "a.jpg", "");
        row("posix_folder_part_of_root_file", Helper::FolderPart, P, "/a.jpg", "/");
        row("posix_collapse_doubled", Helper::Collapse, P, "/out//a.tiff", "/out/a.tiff");
        row("posix_collapse_three_become_two", Helper::Collapse, P, "/a///b", "/a//b");
        row("posix_collapse_leading_pair", Helper::Collapse, P, "//srv/share//a.tiff",
            "/srv/share/a.tiff");
        row("posix_collapse_three_leading", Helper::Collapse, P, "///srv/x", "/srv/x");
        row("posix_collapse_one_leading", Helper::Collapse, P, "/dir/a", "/dir/a");
        row("posix_collapse_root", Helper::Collapse, P, "/", "/");
        row("posix_collapse_root_output_path", Helper::Collapse, P, "//a.tiff", "/a.tiff");
        row("posix_backslash_is_a_name_character", Helper::FileName, P, "/p/a\\b.jpg", "a\\b.jpg");
    }

    void helpers() {
        QFETCH(int, helper);
        QFETCH(int, style);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(Apply(static_cast<Helper>(helper), input, static_cast<PathStyle>(style)),
                 expected);
    }

    void native_style_is_posix() {
        QCOMPARE(app::GetFolderPart(QStringLiteral("/pics/a.jpg")), QStringLiteral("/pics/"));
        QCOMPARE(app::CollapseBackslashes(QStringLiteral("//x//y")), QStringLiteral("/x/y"));
    }

    void positions_beyond_32767_characters_work() {
        const QString longName = QString(40000, QLatin1Char('n'));
        const QString path = QStringLiteral("/d/") + longName + QStringLiteral(".jpg");
        QCOMPARE(app::GetFolderPart(path), QStringLiteral("/d/"));
        QCOMPARE(app::StripExtension(app::GetFileName(path)), longName);
    }

    void probes_answer_for_the_file_system_data() {
        QTest::addColumn<QString>("path");  // below a temporary folder that holds a.jpg
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("isFolder");  // -1: no value
        const QString nul(QChar(0));
        QTest::newRow("folder") << "" << true << 1;
        QTest::newRow("file") << "/a.jpg" << true << 0;
        QTest::newRow("missing") << "/missing" << false << -1;
        QTest::newRow("empty_path") << "<empty>" << false << -1;
        QTest::newRow("nul_after_the_folder") << nul + "/missing" << false << -1;
        QTest::newRow("nul_after_the_file") << "/a.jpg" + nul << false << -1;
    }

    void probes_answer_for_the_file_system() {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        QFETCH(int, isFolder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("a.jpg")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString asked = path == QStringLiteral("<empty>") ? QString() : dir.path() + path;

        QCOMPARE(app::FileExists(asked), exists);
        QCOMPARE(app::IsFolder(asked),
                 isFolder < 0 ? std::nullopt : std::optional<bool>(isFolder == 1));
    }

    void desktop_folder_ends_with_separator() {
        testing::FakeShell shell;
        shell.desktop = QStringLiteral("/home/u/Desktop");
        QCOMPARE(app::GetDesktopFolder(shell), QStringLiteral("/home/u/Desktop/"));
    }

    void no_desktop_folder_is_an_invalid_argument() {
        testing::FakeShell shell;
        try {
            app::GetDesktopFolder(shell);
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kInvalidArgument);
        }
    }

    void app_title_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        QTest::newRow("name_without_blank_unchanged") << "Orvandel"
                                                      << "Orvandel";
        QTest::newRow("first_cut_always_made") << "Orvandel Converter"
                                               << "Orvandel";
        // 45 characters whose last word has seven letters: one cut gives 37.
        QTest::newRow("one_cut_for_45_characters")
            << "Batch Photos Converter For Linux Desk Picture"
            << "Batch Photos Converter For Linux Desk";
        QTest::newRow("cut_again_while_over_40")
            << "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc Dddddddddd Eeeeeeeeee Ffffffffff"
            << "Aaaaaaaaaa Bbbbbbbbbb Cccccccccc";
    }

    void app_title() {
        QFETCH(QString, product);
        QFETCH(QString, title);
        QCOMPARE(app::AppTitleFor(product), title);
    }
};

QTEST_GUILESS_MAIN(PathHelpersTest)
#include "test_path_helpers.moc"
