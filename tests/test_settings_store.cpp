/*
 * Tests a settings store that keeps the program's values in one section of an INI file that other
 * programs share. Before each test, init() makes a fresh temporary folder; the test builds a store
 * on it, often seeds the file with raw bytes, then checks what read() returns and which bytes
 * write() leaves. ReadAtNextStart checks values through a copy read by a second store.
 * FileSizeLimit caps file growth so that a write can be made to fail. The last tests cover the
 * conversions between text and booleans.
 */
#include "app/settings_store.h"
#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <utility>

#include <sys/resource.h>

using app::SettingsStore;

namespace {

// Lowers the largest size a file of this process may be written to, and
// restores it at the end. A write past it fails (EFBIG) instead of raising a
// signal.
class FileSizeLimit {
public:
    // Saves the current limit and the SIGXFSZ handler first, so the destructor can put both back.
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, which lets the
        // destructor raise the soft limit back to the saved value.
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is restored before the handler, so no capped write is left when the default
    // SIGXFSZ action comes back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Copies are deleted because each copy would restore the limit and the handler when it is
    // destroyed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// A settings file as the maker's other programs leave it: comments of both
// kinds, spaces around "=", backslashes and spaces in keys and values, a
// value ending in "\" just before our section, a foreign section twice, CRLF
// line ends and no line end after the last line. Our section, between the
// foreign lines, holds a comment of its own.
const QByteArray kForeignBefore =
    "; Brightfen shared settings\r\n"
    "# kept by hand\r\n"
    "[Viewer]\r\n"
    "Last Folder = C:\\Users\\ann\\Pictures\r\n"
    "Weird Key=a b ; note\r\n"
    "Temp=C:\\Temp\\\r\n";
// Ends in a blank line, so the foreign "[Viewer]" line follows our section directly.
const QByteArray kOurSection =
    "[Orvandel]\r\n"
    "; the converter's own note\r\n"
    "Text1=/old/\r\n"
    "Option1=False\r\n"
    "\r\n";
// Repeats a foreign section, holds a commented-out key and ends without a line end. A store that
// touches these bytes fails the endsWith checks.
const QByteArray kForeignAfter =
    "[Viewer]\r\n"
    "Zoom = 2\r\n"
    "\r\n"
    "[Cropper]\r\n"
    "#Ratio=4:3\r\n"
    "Ratio=16:9";

// QVERIFY and QCOMPARE return only from this helper on failure, and QTest records the failure for
// the running test.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Gives an empty array when the file cannot be opened, so a missing file shows up as a content
// mismatch.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store as the next start of the program sees it: a process answers for a
// file it wrote from its own cache, so a copy is read instead.
QString ReadAtNextStart(const SettingsStore& store, const QString& key) {
    // The folder and its copy vanish at return, so every call reads the file as it is at that
    // moment.
    const QTemporaryDir nextStart;
    const SettingsStore later(nextStart.path());
    // QFile::copy does not overwrite, but the fresh folder holds no file yet. The "<no copy>" and
    // "<absent>" markers differ from every tested text, so a failure shows which step went wrong.
    if (!QFile::copy(store.filePath(), later.filePath())) {
        return QStringLiteral("<no copy>");
    }
    return later.read(key, QStringLiteral("<absent>"));
}

}  // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so a run leaves the user's real settings
    // alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // init runs before every test function and every data row, so each row starts with an empty
    // folder.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    // Reading never creates the file. A default is returned as given, both a non-empty one and a
    // null QString.
    void missing_key_reads_default_and_creates_nothing() {
        const SettingsStore store(dir_->path());
        QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("/home/u/Desktop/")),
                 QStringLiteral("/home/u/Desktop/"));
        QCOMPARE(store.read(QStringLiteral("LastFolder"), QString()), QString());
        QVERIFY(!QFile::exists(store.filePath()));
    }

    void write_lands_in_the_application_file_under_the_section() {
        const SettingsStore store(dir_->path());
        store.write(QStringLiteral("Option1"), QStringLiteral("True"));
        store.write(QStringLiteral("Text1"), QStringLiteral("/photos/out, final/"));
        // Text1 is written twice, and only the second value must be read back.
        store.write(QStringLiteral("Text1"), QStringLiteral("/photos/later/"));
        QCOMPARE(store.filePath(), dir_->filePath(QStringLiteral("Brightfen.ini")));

        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("[Orvandel]"));
        QVERIFY(content.contains("Option1=True"));
        QVERIFY(content.contains("Text1=/photos/later/"));

        // A second store on the same folder reads what the first one wrote.
        const SettingsStore again(dir_->path());
        QCOMPARE(again.read(QStringLiteral("Text1"), {}), QStringLiteral("/photos/later/"));
        // A key under another section counts as absent, so GetSetting returns its default.
        QCOMPARE(again.GetSetting(QStringLiteral("Brightfen"), QStringLiteral("Other"),
                                  QStringLiteral("Text1"), QStringLiteral("none")),
                 QStringLiteral("none"));
    }

    // Texts that INI quoting, escaping, line splitting or text encoding could change on the way
    // through the file.
    void texts_survive_as_they_are_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty_text_is_a_value") << QString();
        QTest::newRow("comma") << QStringLiteral("/a, b/c");
        QTest::newRow("quotes_and_semicolon") << QStringLiteral("/a\"b\";c=d");
        QTest::newRow("at_sign_first") << QStringLiteral("@Variant(x)");
        QTest::newRow("non_latin") << QStringLiteral("/home/ユーザー/Фото/");
        // fromLatin1 maps each byte to the code point of the same value, so this row holds control
        // and high Latin-1 characters.
        QTest::newRow("control_bytes") << QString::fromLatin1("\x01\x7f\x9d\xff|\x1f");
        // A file name whose bytes are not valid UTF-8, decoded the way the platform decodes file
        // names.
        QTest::newRow("file_name_byte_not_utf8")
            << platform::DecodeFileName("/home/u/caf\xe9, \xff/");
        QTest::newRow("backslashes") << QStringLiteral("/home/u/a\\b\\\\c\\");
        QTest::newRow("newline_and_carriage_return") << QStringLiteral("/home/u/one\ntwo\r/");
        QTest::newRow("spaces_at_both_ends") << QStringLiteral("  /home/u/my pictures/  ");
        // A value holding a line that looks like a section header must not start a section.
        QTest::newRow("bracket_line_inside") << QStringLiteral("/a\n[Viewer]\nZoom=9/");
        QTest::newRow("all_at_once") << platform::DecodeFileName(" /home/u/\xe9\\x\n; #y = [z]\\ ");
    }

    // Written into a file shared with other programs, and read by the next start.
    void texts_survive_as_they_are() {
        QFETCH(QString, text);
        const SettingsStore store(dir_->path());
        WriteFile(store.filePath(), kForeignBefore + kOurSection + kForeignAfter);
        store.write(QStringLiteral("Snapshot"), text);
        // Text1 already exists in our section, so this replaces a line; Snapshot is a new key.
        store.write(QStringLiteral("Text1"), text);
        QCOMPARE(ReadAtNextStart(store, QStringLiteral("Snapshot")), text);
        QCOMPARE(ReadAtNextStart(store, QStringLiteral("Text1")), text);
        // Option1 is never written, so it must keep its seeded value.
        QCOMPARE(ReadAtNextStart(store, QStringLiteral("Option1")), QStringLiteral("False"));
        const QByteArray written = ReadFile(store.filePath());
        QVERIFY(written.startsWith(kForeignBefore));
        QVERIFY(written.endsWith(kForeignAfter));
    }

    // Every line that is not our section's stays as it was, byte for byte,
    // whichever keys are written, and our own comment stays too.
    void other_programs_lines_stay_as_they_are_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("our_section_between_others")
            << kForeignBefore << kOurSection << kForeignAfter;
        // With no section of ours, every foreign byte must stay at the start, so the new section
        // can only go after them.
        QTest::newRow("our_section_absent")
            << kForeignBefore + kForeignAfter << QByteArray() << QByteArray();
        // The same content with LF line ends, split at the same two section boundaries: our
        // header, then the next "[Viewer]" after it.
        QByteArray lf = kForeignBefore + kOurSection + kForeignAfter;
        lf.replace("\r\n", "\n");
        const qsizetype ours = lf.indexOf("[Orvandel]");
        const qsizetype after = lf.indexOf("[Viewer]", ours);
        QTest::newRow("line_feeds_only")
            << lf.left(ours) << lf.mid(ours, after - ours) << lf.mid(after);
        // Our section is the whole file, and its last line has no line end.
        QTest::newRow("our_section_first_and_last_line_ours")
            << QByteArray() << QByteArray("[Orvandel]\r\n; the converter's own note\r\nText1=/old/")
            << QByteArray();
    }

    void other_programs_lines_stay_as_they_are() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, ours);
        QFETCH(QByteArray, after);
        const SettingsStore store(dir_->path());
        WriteFile(store.filePath(), before + ours + after);
        // Only rows that hold our section have Text1 set to "/old/".
        if (!ours.isEmpty()) {
            QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/old/"));
        }

        const QString windowsPath = QStringLiteral("C:\\Users\\ann\\out dir\\");
        // Holds a "[Viewer]" line that must be stored escaped, or it would end up as a real
        // foreign section.
        const QString twoLines = QStringLiteral("/a\n[Viewer]\nZoom=9");
        store.write(QStringLiteral("Text1"), windowsPath);
        store.write(QStringLiteral("Option2"), QStringLiteral("True"));
        store.write(QStringLiteral("Snapshot"), twoLines);
        // Option2 is written twice, so the final value "False" must replace the first.
        store.write(QStringLiteral("Option2"), QStringLiteral("False"));

        const QByteArray written = ReadFile(store.filePath());
        QVERIFY2(written.startsWith(before), written.constData());
        QVERIFY2(written.endsWith(after), written.constData());
        if (!ours.isEmpty()) {
            // Either line end after our comment is accepted, because the row decides whether the
            // file uses CRLF or LF.
            QVERIFY2(written.contains("\n; the converter's own note\r\n") ||
                         written.contains("\n; the converter's own note\n"),
                     written.constData());
        }
        // Exactly one header of ours, so later writes reuse the section instead of appending
        // another.
        QCOMPARE(written.count("[Orvandel]"), qsizetype(1));
        QCOMPARE(ReadAtNextStart(store, QStringLiteral("Text1")), windowsPath);
        QCOMPARE(ReadAtNextStart(store, QStringLiteral("Option2")), QStringLiteral("False"));
        QCOMPARE(ReadAtNextStart(store, QStringLiteral("Snapshot")), twoLines);
    }

    // Files written by earlier versions, where QSettings wrote the whole file,
    // read back as before; the same values written now give the same lines.
    void file_of_earlier_versions_reads_back_the_same() {
        // QSettings' INI encoding: quotes around values with commas, semicolons or escapes,
        // escapes such as \n and \", @ByteArray for a decoded file name, and a doubled "@" before
        // text that starts with "@".
        const QByteArray earlier =
            "[Orvandel]\n"
            "LastFolder=\"/home/ann/line\\nbreak, and \\\"more\\\"; too/\"\n"
            "LastFolderDot=@ByteArray(/home/ann/caf\\xe9 \\xff/)\n"
            "Option1=True\n"
            "Option2=False\n"
            "Snapshot=\"@@  Фото\\t\\x1 \"\n"
            "Text1=/home/ann/back\\\\slash dir\\\\/\n";
        // The text each line must give. For example, "@@  Фото\t\x1 " in the file reads as "@
        // Фото", a tab, U+0001 and a space.
        const QList<std::pair<QString, QString>> values = {
            {QStringLiteral("LastFolder"),
             QStringLiteral("/home/ann/line\nbreak, and \"more\"; too/")},
            {QStringLiteral("LastFolderDot"), platform::DecodeFileName("/home/ann/caf\xe9 \xff/")},
            {QStringLiteral("Option1"), QStringLiteral("True")},
            {QStringLiteral("Option2"), QStringLiteral("False")},
            {QStringLiteral("Snapshot"), QStringLiteral("@  Фото\t\x01 ")},
            {QStringLiteral("Text1"), QStringLiteral("/home/ann/back\\slash dir\\/")},
        };
        const SettingsStore old(dir_->path());
        WriteFile(old.filePath(), earlier);
        const QTemporaryDir fresh;
        const SettingsStore now(fresh.path());
        // Keys are written in the order the earlier file lists them, so the byte-for-byte
        // comparison below also checks the order of the lines.
        for (const auto& [key, value] : values) {
            QCOMPARE(old.read(key, QStringLiteral("<absent>")), value);
            now.write(key, value);
        }
        QCOMPARE(ReadFile(now.filePath()), earlier);
    }

    // What a user types into the file by hand, read back by the next start.
    void hand_typed_values_read_as_typed_data() {
        // Commas in unquoted values are not list separators, and blanks around a value are trimmed
        // while inner blanks stay.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("read");
        QTest::newRow("comma_and_blank")
            << QByteArray("[Orvandel]\nText1=/home/me/Photos, 2024\n") << "/home/me/Photos, 2024";
        QTest::newRow("comma_alone")
            << QByteArray("[Orvandel]\nText1=/home/me/a,b\n") << "/home/me/a,b";
        // Only the outer blanks go: "Text1 = /a ,b,  c\t,d " reads as "/a ,b,  c\t,d".
        QTest::newRow("blanks_around_commas")
            << QByteArray("[Orvandel]\nText1 = /a ,b,  c\t,d \n") << "/a ,b,  c\t,d";
        QTest::newRow("comma_at_the_end") << QByteArray("[Orvandel]\nText1=/a/b,\n") << "/a/b,";
        QTest::newRow("quoted_as_the_program_writes_it")
            << QByteArray("[Orvandel]\nText1=\"/a, b\"\n") << "/a, b";
        // A quoted item followed by more text is joined with ", ": "\"/a\",b" reads as "/a, b".
        QTest::newRow("quoted_item_reads_unquoted")
            << QByteArray("[Orvandel]\nText1=\"/a\",b\n") << "/a, b";
        // Only the key under our section counts, not the one of the same name in "[Other]".
        QTest::newRow("same_key_in_another_section")
            << QByteArray("[Other]\nText1=/a,b\n[Orvandel]\nText1=/a, b\n") << "/a, b";
    }

    void hand_typed_values_read_as_typed() {
        QFETCH(QByteArray, file);
        QFETCH(QString, read);
        const SettingsStore store(dir_->path());
        QFile ini(store.filePath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(file);
        ini.close();
        QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("default")), read);
    }

    void write_that_fails_raises_an_error() {
        // The store's folder is an ordinary file, so the settings file cannot be made under it.
        const QString notAFolder = dir_->filePath(QStringLiteral("file"));
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const SettingsStore store(notAFolder);
        try {
            store.write(QStringLiteral("Text1"), QStringLiteral("x"));
            // Reached only when write did not throw.
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kPathFileAccess);
            // The error's description must name the settings file's path.
            QVERIFY(error.description().contains(store.filePath()));
        }
    }

    void corrupt_file_reads_defaults_and_keeps_readable_keys() {
        const SettingsStore store(dir_->path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The garbage lines lie after a readable key and include a header without a closing
        // bracket.
        file.write(
            "[Orvandel]\nText1=/kept/\n\x01\xff garbage [[[ \n=\n[broken\nLastFolder=/also/\n");
        file.close();

        // Option1 is not in the file, so the default comes back.
        QCOMPARE(store.read(QStringLiteral("Option1"), QStringLiteral("1")), QStringLiteral("1"));
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/kept/"));
        // Writing into the damaged file must keep the readable Text1 and add Option1.
        store.write(QStringLiteral("Option1"), QStringLiteral("False"));
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/kept/"));
        QCOMPARE(store.read(QStringLiteral("Option1"), {}), QStringLiteral("False"));
    }

    void failed_write_after_a_malformed_line_raises_an_error() {
        const SettingsStore store(dir_->path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A malformed header ends the file, so the store must rewrite it when it writes.
        file.write("[Orvandel]\nText1=/kept/\n[broken\n");
        file.close();
        // The size of the closed file on disk, which the limit below keeps as the maximum.
        const qint64 size = file.size();
        // Files may not grow past their size now, whoever writes them: the
        // rewritten store does not fit.
        const FileSizeLimit limit(size);
        try {
            store.write(QStringLiteral("LastFolder"), QStringLiteral("/a/folder/of/some/length/"));
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kPathFileAccess);
        }
        // A failed write must leave the earlier contents readable.
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/kept/"));
    }

    void binary_file_reads_defaults() {
        const SettingsStore store(dir_->path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the bytes hold zeros and would otherwise end at the first
        // one.
        file.write(QByteArray("\xff\xfe\x00\x00\x89PNG\x00\x01", 10));
        file.close();
        QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("d")), QStringLiteral("d"));
        store.write(QStringLiteral("Text1"), QStringLiteral("/new/"));
        // A write replaces the binary content with a readable section.
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/new/"));
    }

    // Case does not matter for words; any non-zero number is true, zero is false, and blanks
    // around the text are ignored.
    void booleans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("value");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("lower_case_true") << "true" << true;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("minus_one") << "-1" << true;
        QTest::newRow("fraction") << "0.5" << true;
        QTest::newRow("zero_with_blanks") << " 0 " << false;
    }

    void booleans() {
        QFETCH(QString, text);
        QFETCH(bool, value);
        QCOMPARE(app::TextToBoolean(text), value);
        // BooleanText must give text that TextToBoolean maps back to the same value.
        QCOMPARE(app::TextToBoolean(app::BooleanText(value)), value);
    }

    // Empty text, other words and numbers followed by text raise kTypeMismatch instead of giving a
    // value.
    void non_booleans_are_a_type_mismatch_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("word") << "Yes";
        QTest::newRow("number_with_text") << "1x";
    }

    void non_booleans_are_a_type_mismatch() {
        QFETCH(QString, text);
        try {
            app::TextToBoolean(text);
            QFAIL("expected a type mismatch");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kTypeMismatch);
        }
    }

private:
    // Replaced in init for every test, which removes the previous folder.
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
