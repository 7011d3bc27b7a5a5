#include "app/settings_store.h"
#include "platform/file_name.h"
#include "platform/runtime_error.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using app::SettingsStore;

namespace {

// Lowers the largest size a file of this process may be written to, and
// restores it at the end. A write past it fails (EFBIG) instead of raising a
// signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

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
        store.write(QStringLiteral("Text1"), QStringLiteral("/photos/later/"));
        QCOMPARE(store.filePath(), dir_->filePath(QStringLiteral("Brightfen.ini")));

        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains("[Orvandel]"));
        QVERIFY(content.contains("Option1=True"));
        QVERIFY(content.contains("Text1=/photos/later/"));

        const SettingsStore again(dir_->path());
        QCOMPARE(again.read(QStringLiteral("Text1"), {}), QStringLiteral("/photos/later/"));
        QCOMPARE(again.GetSetting(QStringLiteral("Brightfen"), QStringLiteral("Other"),
                                  QStringLiteral("Text1"), QStringLiteral("none")),
                 QStringLiteral("none"));
    }

    void texts_survive_as_they_are_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty_text_is_a_value") << QString();
        QTest::newRow("comma") << QStringLiteral("/a, b/c");
        QTest::newRow("quotes_and_semicolon") << QStringLiteral("/a\"b\";c=d");
        QTest::newRow("at_sign_first") << QStringLiteral("@Variant(x)");
        QTest::newRow("non_latin") << QStringLiteral("/home/ユーザー/Фото/");
        QTest::newRow("control_bytes") << QString::fromLatin1("\x01\x7f\x9d\xff|\x1f");
        QTest::newRow("file_name_byte_not_utf8")
            << platform::DecodeFileName("/home/u/caf\xe9, \xff/");
    }

    void texts_survive_as_they_are() {
        QFETCH(QString, text);
        const SettingsStore store(dir_->path());
        store.write(QStringLiteral("Snapshot"), text);
        // As the next start reads it: a process answers for a file it wrote
        // from its own cache, so the copy is read instead.
        const QTemporaryDir nextStart;
        QVERIFY(QFile::copy(store.filePath(), SettingsStore(nextStart.path()).filePath()));
        const QString back = SettingsStore(nextStart.path())
                                 .read(QStringLiteral("Snapshot"), QStringLiteral("default"));
        QCOMPARE(back, text);
    }

    // What a user types into the file by hand, read back by the next start.
    void hand_typed_values_read_as_typed_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("read");
        QTest::newRow("comma_and_blank")
            << QByteArray("[Orvandel]\nText1=/home/me/Photos, 2024\n") << "/home/me/Photos, 2024";
        QTest::newRow("comma_alone")
            << QByteArray("[Orvandel]\nText1=/home/me/a,b\n") << "/home/me/a,b";
        QTest::newRow("blanks_around_commas")
            << QByteArray("[Orvandel]\nText1 = /a ,b,  c\t,d \n") << "/a ,b,  c\t,d";
        QTest::newRow("comma_at_the_end") << QByteArray("[Orvandel]\nText1=/a/b,\n") << "/a/b,";
        QTest::newRow("quoted_as_the_program_writes_it")
            << QByteArray("[Orvandel]\nText1=\"/a, b\"\n") << "/a, b";
        QTest::newRow("quoted_item_reads_unquoted")
            << QByteArray("[Orvandel]\nText1=\"/a\",b\n") << "/a, b";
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
        const QString notAFolder = dir_->filePath(QStringLiteral("file"));
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const SettingsStore store(notAFolder);
        try {
            store.write(QStringLiteral("Text1"), QStringLiteral("x"));
            QFAIL("expected an error");
        } catch (const platform::RuntimeError& error) {
            QCOMPARE(error.number(), platform::error_number::kPathFileAccess);
            QVERIFY(error.description().contains(store.filePath()));
        }
    }

    void corrupt_file_reads_defaults_and_keeps_readable_keys() {
        const SettingsStore store(dir_->path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[Orvandel]\nText1=/kept/\n\x01\xff garbage [[[ \n=\n[broken\nLastFolder=/also/\n");
        file.close();

        QCOMPARE(store.read(QStringLiteral("Option1"), QStringLiteral("1")), QStringLiteral("1"));
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/kept/"));
        store.write(QStringLiteral("Option1"), QStringLiteral("False"));
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/kept/"));
        QCOMPARE(store.read(QStringLiteral("Option1"), {}), QStringLiteral("False"));
    }

    void failed_write_after_a_malformed_line_raises_an_error() {
        const SettingsStore store(dir_->path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Orvandel]\nText1=/kept/\n[broken\n");
        file.close();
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
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/kept/"));
    }

    void binary_file_reads_defaults() {
        const SettingsStore store(dir_->path());
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xff\xfe\x00\x00\x89PNG\x00\x01", 10));
        file.close();
        QCOMPARE(store.read(QStringLiteral("Text1"), QStringLiteral("d")), QStringLiteral("d"));
        store.write(QStringLiteral("Text1"), QStringLiteral("/new/"));
        QCOMPARE(store.read(QStringLiteral("Text1"), {}), QStringLiteral("/new/"));
    }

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
        QCOMPARE(app::TextToBoolean(app::BooleanText(value)), value);
    }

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
    std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
