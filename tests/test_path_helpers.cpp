/*
 * Tests the path-string helpers, file-system probes, desktop folder lookup, the mapping between
 * file-name bytes and text, the natural name order and the title shortening. The Helper enum and
 * Apply let one data table drive four helpers through a single test slot. Escaped builds the
 * expected text for bytes that cannot be decoded, and RandomNames supplies names for the ordering
 * checks. QTest pairs each slot with its _data twin by name and runs the slot once per row that
 * the twin adds.
 */
#include "app/path_helpers.h"
#include "platform/file_name.h"
#include "platform/file_system.h"
#include "platform/runtime_error.h"
#include "support/test_doubles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using app::PathStyle;

namespace {

// The data rows store these values as int, and helpers() casts them back, so the enum and the
// switch in Apply must keep listing the same members.
enum class Helper { FileName, FolderPart, StripExtension, Collapse };

// StripExtension takes no style, so rows for it ignore the style column. The final return runs
// only for a value outside the enum, such as a bad cast from the table, and gives an empty string
// that will not match any expected text.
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

// The text of a name whose "%XX" stand for bytes that were not UTF-8.
QString Escaped(const char* text) {
    // Each "%XX" becomes one UTF-16 unit, 0xDC00 plus the byte, so "%E9" turns into U+DCE9. A '%'
    // that is not followed by two hex digits makes toInt fail and give 0, which yields U+DC00.
    QString result = QString::fromUtf8(text);
    // The three replaced characters shrink to one, so the next search starts at at + 1, just past
    // the inserted unit. A "%" produced by a replacement is therefore never read again.
    for (qsizetype at = result.indexOf(QLatin1Char('%')); at >= 0;
         at = result.indexOf(QLatin1Char('%'), at + 1)) {
        result.replace(
            at, 3, QChar(static_cast<char16_t>(0xDC00 + result.mid(at + 1, 2).toInt(nullptr, 16))));
    }
    return result;
}

// Names made to trip an order up: letters in both cases, ASCII digits with
// leading zeros and long runs, digits of other scripts (fullwidth,
// Arabic-Indic, Devanagari), accents, a character outside the BMP, and a byte
// that was not UTF-8.
QStringList RandomNames(int count, quint32 seed) {
    // The lone 0xDCE9 unit has the same form that Escaped produces for an undecodable byte. The
    // long digit run is longer than any 64-bit integer can hold, so numbers must be compared
    // without converting them.
    const QStringList pieces = {QStringLiteral("a"),
                                QStringLiteral("A"),
                                QStringLiteral("b"),
                                QStringLiteral("Z"),
                                QStringLiteral("0"),
                                QStringLiteral("00"),
                                QStringLiteral("1"),
                                QStringLiteral("2"),
                                QStringLiteral("9"),
                                QStringLiteral("10"),
                                QStringLiteral("99999999999999999999999"),
                                QStringLiteral("."),
                                QStringLiteral("_"),
                                QStringLiteral(" "),
                                QStringLiteral("-"),
                                QStringLiteral("~"),
                                QStringLiteral("\u00e9"),
                                QStringLiteral("\u00c9"),
                                QStringLiteral("\u00df"),
                                QStringLiteral("\uff19"),
                                QStringLiteral("\uff11\uff10"),
                                QStringLiteral("\u0663"),
                                QStringLiteral("\u0969"),
                                QStringLiteral("\u5199"),
                                QStringLiteral("\U0001F600"),
                                QString(QChar(0xDCE9))};
    // The fixed seed makes the same list come back on every run, so a name printed by a failing
    // check can be reproduced.
    QRandomGenerator random(seed);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString name;
        // bounded(0, 6) yields 0 to 5 pieces. Zero pieces makes empty names, so the empty string
        // takes part in the order checks.
        const int length = random.bounded(0, 6);
        for (int k = 0; k < length; ++k) {
            name += pieces.at(random.bounded(static_cast<int>(pieces.size())));
        }
        names << name;
    }
    return names;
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
        // Each row gets its name as the QTest row tag, and helper and style go into int columns.
        const auto row = [](const char* name, Helper h, PathStyle s, const QString& in,
                            const QString& out) {
            QTest::newRow(name) << static_cast<int>(h) << static_cast<int>(s) << in << out;
        };
        const auto W = PathStyle::Windows;
        const auto P = PathStyle::Posix;
        // The documented examples, in Windows style.
        row("win_file_name_of_full_path", Helper::FileName, W, "C:\\Pics\\a.jpg", "a.jpg");
        row("win_file_name_of_bare_name", Helper::FileName, W, "a.jpg", "a.jpg");
        // A path that ends in its separator has an empty file name. The matching folder-part row
        // keeps the trailing separator.
        row("win_file_name_of_folder", Helper::FileName, W, "C:\\Pics\\", "");
        row("win_folder_part_of_full_path", Helper::FolderPart, W, "C:\\Pics\\a.jpg", "C:\\Pics\\");
        row("win_folder_part_of_bare_name", Helper::FolderPart, W, "a.jpg", "");
        row("strip_keeps_inner_dots", Helper::StripExtension, W, "a.b.jpg", "a.b");
        // A dot at the start of the name is not taken as the start of an extension. The
        // trailing-dot row shows that a final lone dot is removed.
        row("strip_keeps_leading_dot_name", Helper::StripExtension, W, ".jpg", ".jpg");
        row("strip_without_extension", Helper::StripExtension, W, "scan", "scan");
        row("strip_trailing_dot", Helper::StripExtension, W, "scan.", "scan");
        row("strip_empty", Helper::StripExtension, W, "", "");
        // The Windows rows expect these results: an inner pair of backslashes becomes one, and an
        // inner run of three or four becomes two. Any leading run, even a single backslash,
        // becomes exactly two, so "\" turns into "\\".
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
        // A file at the root keeps "/" as its folder part rather than an empty string.
        row("posix_folder_part_of_root_file", Helper::FolderPart, P, "/a.jpg", "/");
        // The POSIX rows expect an inner pair to become one slash and a run of three to become
        // two. A leading run of two or three becomes one, and "/" stays as it is.
        row("posix_collapse_doubled", Helper::Collapse, P, "/out//a.tiff", "/out/a.tiff");
        row("posix_collapse_three_become_two", Helper::Collapse, P, "/a///b", "/a//b");
        row("posix_collapse_leading_pair", Helper::Collapse, P, "//srv/share//a.tiff",
            "/srv/share/a.tiff");
        row("posix_collapse_three_leading", Helper::Collapse, P, "///srv/x", "/srv/x");
        row("posix_collapse_one_leading", Helper::Collapse, P, "/dir/a", "/dir/a");
        row("posix_collapse_root", Helper::Collapse, P, "/", "/");
        row("posix_collapse_root_output_path", Helper::Collapse, P, "//a.tiff", "/a.tiff");
        // In POSIX style a backslash is an ordinary name character and does not split the path.
        row("posix_backslash_is_a_name_character", Helper::FileName, P, "/p/a\\b.jpg", "a\\b.jpg");
    }

    void helpers() {
        QFETCH(int, helper);
        QFETCH(int, style);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The cast back from int relies on the Helper and PathStyle values that the data rows
        // stored.
        QCOMPARE(Apply(static_cast<Helper>(helper), input, static_cast<PathStyle>(style)),
                 expected);
    }

    // Both calls omit the style, so this checks that the default style gives POSIX results here.
    void native_style_is_posix() {
        QCOMPARE(app::GetFolderPart(QStringLiteral("/pics/a.jpg")), QStringLiteral("/pics/"));
        QCOMPARE(app::CollapseBackslashes(QStringLiteral("//x//y")), QStringLiteral("/x/y"));
    }

    // 32767 is the largest signed 16-bit value. A 40000-character name puts the separator and the
    // dot far past it, which tests the helpers' position arithmetic.
    void positions_beyond_32767_characters_work() {
        const QString longName = QString(40000, QLatin1Char('n'));
        const QString path = QStringLiteral("/d/") + longName + QStringLiteral(".jpg");
        QCOMPARE(app::GetFolderPart(path), QStringLiteral("/d/"));
        // Taking the file name and then stripping the extension must give back exactly the long
        // name.
        QCOMPARE(app::StripExtension(app::GetFileName(path)), longName);
    }

    // Each path is appended to the temporary folder's path, so "" probes the folder itself. The
    // "<empty>" marker stands for a truly empty QString. The NUL rows expect a path with an
    // embedded NUL character to count as missing for every probe.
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
        // The marker is replaced by an empty QString instead of being appended, so the empty path
        // is probed on its own.
        const QString asked = path == QStringLiteral("<empty>") ? QString() : dir.path() + path;

        QCOMPARE(app::FileExists(asked), exists);
        // IsFolder answers an empty optional for a missing path. The -1 in the table maps to
        // std::nullopt, and 0 or 1 map to false or true.
        QCOMPARE(app::IsFolder(asked),
                 isFolder < 0 ? std::nullopt : std::optional<bool>(isFolder == 1));
        QCOMPARE(platform::AttributesOf(asked).has_value(), exists);
        // Only the "file" row has exists true and isFolder 0, so it is the only row where
        // IsExistingFile must answer true.
        QCOMPARE(platform::IsExistingFile(asked), exists && isFolder == 0);
    }

    void desktop_folder_ends_with_separator() {
        // With desktop set, GetDesktopFolder must return that path with one separator appended.
        testing::FakeShell shell;
        shell.desktop = QStringLiteral("/home/u/Desktop");
        QCOMPARE(app::GetDesktopFolder(shell), QStringLiteral("/home/u/Desktop/"));
    }

    void no_desktop_folder_is_an_invalid_argument() {
        // The FakeShell is left without a desktop path. If GetDesktopFolder returns normally,
        // QFAIL ends the test. Any exception other than platform::RuntimeError escapes and fails
        // it as well.
        testing::FakeShell shell;
        try {
            app::GetDesktopFolder(shell);
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kInvalidArgument);
        }
    }

    // Each row holds three forms of a name: its raw bytes, the decoded text and the shown text.
    // Valid UTF-8 decodes to characters. Every byte outside a valid sequence becomes one escaped
    // unit as Escaped builds it, and display turns each such unit into U+FFFD. For example,
    // "a\xe5\x86" has two stray bytes, so it yields two escaped units and two replacement
    // characters.
    void file_name_bytes_map_to_text_and_back_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << QByteArray("IMG_0001.jpg") << "IMG_0001.jpg"
                               << "IMG_0001.jpg";
        QTest::newRow("utf8_kept_as_characters")
            << QByteArray("caf\xc3\xa9 \xe5\x86\x99 \xf0\x9f\x98\x80.jpg")
            << QStringLiteral("caf\u00e9 \u5199 \U0001F600.jpg")
            << QStringLiteral("caf\u00e9 \u5199 \U0001F600.jpg");
        QTest::newRow("latin1_byte") << QByteArray("caf\xe9.jpg") << Escaped("caf%E9.jpg")
                                     << QStringLiteral("caf\ufffd.jpg");
        QTest::newRow("cut_off_sequence")
            << QByteArray("a\xe5\x86") << Escaped("a%E5%86") << QStringLiteral("a\ufffd\ufffd");
        // An overlong form, an encoded surrogate and a code point above U+10FFFF are all rejected
        // byte by byte, so each row has one unit per byte rather than one per sequence.
        QTest::newRow("overlong_slash")
            << QByteArray("\xc0\xaf") << Escaped("%C0%AF") << QStringLiteral("\ufffd\ufffd");
        QTest::newRow("encoded_surrogate") << QByteArray("\xed\xb3\xa9") << Escaped("%ED%B3%A9")
                                           << QStringLiteral("\ufffd\ufffd\ufffd");
        QTest::newRow("beyond_unicode") << QByteArray("\xf4\x90\x80\x80") << Escaped("%F4%90%80%80")
                                        << QStringLiteral("\ufffd\ufffd\ufffd\ufffd");
    }

    void file_name_bytes_map_to_text_and_back() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(platform::DecodeFileName(bytes), text);
        QCOMPARE(platform::EncodeFileName(text), bytes);
        QCOMPARE(platform::DisplayFileName(text), shown);
    }

    // Lengths run from 1 to 255 bytes, and no byte is zero, because both ranges start at 1 or
    // 0x80. Decoding and then encoding must give back the exact bytes, and the shown text must
    // hold no escaped unit.
    void any_bytes_come_back_unchanged() {
        QRandomGenerator random(20240521);
        for (int round = 0; round < 5000; ++round) {
            QByteArray bytes;
            const int length = random.bounded(1, 256);
            for (int i = 0; i < length; ++i) {
                // Mostly high bytes, which is where sequences go wrong.
                bytes.append(static_cast<char>(random.bounded(2) == 0 ? random.bounded(1, 256)
                                                                      : random.bounded(0x80, 256)));
            }
            const QString text = platform::DecodeFileName(bytes);
            QCOMPARE(platform::EncodeFileName(text), bytes);
            const QString shown = platform::DisplayFileName(text);
            QVERIFY(std::none_of(shown.begin(), shown.end(),
                                 [](QChar c) { return platform::IsEscapedByte(c.unicode()); }));
        }
    }

    // Each row names a pair that must be strictly ordered as listed. name_order_examples checks
    // both directions.
    void name_order_examples_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("numbers_by_value") << "img2.jpg"
                                          << "img10.jpg";
        QTest::newRow("case_ignored") << "apple"
                                      << "Banana";
        QTest::newRow("long_runs_by_value") << "9999999999999999999999"
                                            << "10000000000000000000000";
        // "01" and "1" have the same value, so the exact text breaks the tie and puts "a01" first.
        // The "A.jpg" row shows that a tie from ignoring case is broken the same way.
        QTest::newRow("leading_zeros_then_exact_text") << "a01"
                                                       << "a1";
        QTest::newRow("case_then_exact_text") << "A.jpg"
                                              << "a.jpg";
        // A fullwidth digit is not taken as a number, so it sorts as a character after the ASCII
        // "10".
        QTest::newRow("other_scripts_digits_are_characters") << "10" << QStringLiteral("\uff19");
        QTest::newRow("shorter_first") << "photo"
                                       << "photo1";
        // The names first differ inside a number, which still counts whole.
        QTest::newRow("difference_inside_a_number") << "img19.jpg"
                                                    << "img100.jpg";
        // 10 is less than 100, so the text after the numbers never gets compared.
        QTest::newRow("difference_after_a_shared_number") << "img10b"
                                                          << "img100a";
    }

    void name_order_examples() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(platform::NaturalLess(first, second));
        QVERIFY(!platform::NaturalLess(second, first));
    }

    // A sort with a comparator that is no strict weak ordering is undefined and
    // may read outside the range, so the order must be one for any names.
    void name_order_is_a_strict_weak_ordering() {
        const QStringList names = RandomNames(140, 7);
        const auto less = platform::NaturalLess;
        for (const QString& a : names) {
            QVERIFY2(!less(a, a), qPrintable(a));
            for (const QString& b : names) {
                const bool ab = less(a, b);
                QVERIFY2(!(ab && less(b, a)), qPrintable(a + QStringLiteral(" | ") + b));
                for (const QString& c : names) {
                    if (ab && less(b, c)) {
                        QVERIFY2(less(a, c), qPrintable(a + QStringLiteral(" | ") + b +
                                                        QStringLiteral(" | ") + c));
                    }
                    const bool abAlike = !ab && !less(b, a);
                    const bool bcAlike = !less(b, c) && !less(c, b);
                    if (abAlike && bcAlike) {
                        QVERIFY(!less(a, c) && !less(c, a));
                    }
                }
            }
        }
        QStringList many = RandomNames(20000, 11);
        std::sort(many.begin(), many.end(), less);
        QVERIFY(std::is_sorted(many.begin(), many.end(), less));
        // adjacent_find with the arguments swapped finds any neighbour that sorts before the
        // element in front of it, so finding none confirms the sort from a second side.
        QVERIFY(std::adjacent_find(
                    many.begin(), many.end(),
                    [&](const QString& x, const QString& y) { return less(y, x); }) == many.end());
    }

    // A product name is cut at its last blank at least once. The cutting repeats while the result
    // is longer than 40 characters, and a name without a blank stays whole.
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
        // Six ten-letter words with five blanks make 65 characters. The cuts give 54, then 43,
        // then 32, and 32 is the first length not over 40.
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

// This builds a main with a QCoreApplication, so the tests run without any GUI.
QTEST_GUILESS_MAIN(PathHelpersTest)
#include "test_path_helpers.moc"
