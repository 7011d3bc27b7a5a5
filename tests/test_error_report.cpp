/*
 * Checks app::ErrorTrap and the report it shows. Each guarded step or condition runs a callable;
 * any value it throws becomes one warning dialog, whose text BuildErrorReport makes from a
 * description, a procedure tag and a line number. A testing::ScriptedDialogs double records each
 * box instead of showing it, so tests can count and inspect them. The cases cover the exact report
 * layout, display of file names that are not UTF-8, steps that still run after a failure, a
 * failing condition counting as true, and how each kind of thrown value is described.
 */
#include "app/error_report.h"
#include "platform/file_name.h"
#include "platform/qt_dialogs.h"
#include "support/test_doubles.h"

#include <QTest>

#include <new>
#include <stdexcept>
#include <system_error>

using platform::RuntimeError;

class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    // The layout is the description, CR LF, then "in <tag> at line <n>", then two bare CRs before
    // the support request; the tag is used exactly as given.
    void report_text_is_exact() {
        const QString text =
            app::BuildErrorReport(QStringLiteral("Type mismatch"),
                                  QStringLiteral("Kestrune2021/08/31.Form1.Form_Load"), 138);
        QCOMPARE(text, QStringLiteral("Type mismatch\r\nin Kestrune2021/08/31.Form1.Form_Load at "
                                      "line 138\r\rPlease email screenshot of this message to ") +
                           app::kSupportAddress);
    }

    // The byte that is not valid UTF-8 is shown as U+FFFD, and the trailing CR LF becomes a single
    // LF in displayed text.
    void shown_text_marks_bytes_of_a_name_that_is_not_utf8() {
        QCOMPARE(
            platform::TextForDisplay(platform::DecodeFileName("File not found: /caf\xe9.jpg\r\n")),
            QStringLiteral("File not found: /caf\ufffd.jpg\n"));
    }

    void report_is_a_warning_box_with_ok() {
        testing::ScriptedDialogs dialogs;
        app::ErrorTrap trap(dialogs, nullptr, QStringLiteral("Tag.X"));
        trap.step(104, [] { throw RuntimeError(53, QStringLiteral("File not found")); });
        QCOMPARE(dialogs.shown.size(), 1);
        const auto& box = dialogs.shown.first();
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        QCOMPARE(box.icon, platform::MessageIcon::Warning);
        QCOMPARE(box.buttons, platform::MessageButtons::Ok);
        QVERIFY(box.text.startsWith(QStringLiteral("File not found\r\nin Tag.X at line 104\r\r")));
    }

    void procedure_goes_on_after_a_failing_step() {
        testing::ScriptedDialogs dialogs;
        app::ErrorTrap trap(dialogs, nullptr, QStringLiteral("Tag.X"));
        QStringList ran;
        for (int item = 1; item <= 3; ++item) {
            trap.step(134, [&] {
                if (item == 2) {
                    throw RuntimeError(481, QStringLiteral("Invalid picture"));
                }
                ran << QStringLiteral("load %1").arg(item);
            });
            trap.step(136, [&] { ran << QStringLiteral("save %1").arg(item); });
        }
        QCOMPARE(ran, QStringList({"load 1", "save 1", "save 2", "load 3", "save 3"}));
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(dialogs.shown.first().text.contains(QStringLiteral("at line 134\r\r")));
    }

    void failing_condition_counts_as_met() {
        testing::ScriptedDialogs dialogs;
        app::ErrorTrap trap(dialogs, nullptr, QStringLiteral("Tag.X"));
        // A condition that throws is reported and counts as true, so the code it guards still
        // runs; a condition that returns false stays false and shows nothing.
        QVERIFY(trap.test(148, []() -> bool { throw RuntimeError(429, QStringLiteral("x")); }));
        QVERIFY(!trap.test(150, [] { return false; }));
        QCOMPARE(dialogs.shown.size(), 1);
    }

    // Expected descriptions: the RuntimeError's own text, "Out of memory" for std::bad_alloc, a
    // system_error's what() read in the local 8-bit encoding, an out_of_range's message, and
    // kUnknownFailure for both an empty-text exception and a thrown int.
    void every_failure_is_reported_and_the_procedure_goes_on_data() {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<bool>("inCondition");
        QTest::addColumn<QString>("description");
        QTest::newRow("runtime_error") << "runtime" << false << "File not found";
        QTest::newRow("out_of_memory") << "bad_alloc" << false << "Out of memory";
        // The expected text comes from an identical std::system_error, so it matches whatever
        // message the standard library gives for that error code.
        QTest::newRow("thread_not_started")
            << "system_error" << false
            << QString::fromLocal8Bit(
                   std::system_error(
                       std::make_error_code(std::errc::resource_unavailable_try_again))
                       .what());
        QTest::newRow("standard_exception_in_a_test")
            << "standard" << true << "vector::_M_range_check";
        QTest::newRow("exception_without_text") << "empty_text" << false << app::kUnknownFailure;
        QTest::newRow("not_an_exception_class") << "int" << false << app::kUnknownFailure;
        QTest::newRow("not_an_exception_class_in_a_test") << "int" << true << app::kUnknownFailure;
    }

    void every_failure_is_reported_and_the_procedure_goes_on() {
        QFETCH(QString, thrown);
        QFETCH(bool, inCondition);
        QFETCH(QString, description);
        testing::ScriptedDialogs dialogs;
        app::ErrorTrap trap(dialogs, nullptr, QStringLiteral("Tag.X"));
        bool guardedStepRan = false;
        if (inCondition) {
            if (trap.test(120, [&]() -> bool { Throw(thrown); })) {
                trap.step(122, [&] { guardedStepRan = true; });
            }
        } else {
            trap.step(120, [&] { Throw(thrown); });
            trap.step(122, [&] { guardedStepRan = true; });
        }
        QVERIFY(guardedStepRan);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown.first().title, app::kErrorReportTitle);
        QCOMPARE(dialogs.shown.first().text,
                 app::BuildErrorReport(description, QStringLiteral("Tag.X"), 120));
    }

private:
    // Maps each row's name to a thrown value; any unmatched name, such as "int", throws a plain
    // int so the trap's handling of values that are not exceptions is exercised.
    [[noreturn]] static void Throw(const QString& kind) {
        if (kind == QStringLiteral("runtime")) {
            throw RuntimeError(53, QStringLiteral("File not found"));
        }
        if (kind == QStringLiteral("bad_alloc")) {
            throw std::bad_alloc();
        }
        if (kind == QStringLiteral("system_error")) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        if (kind == QStringLiteral("standard")) {
            throw std::out_of_range("vector::_M_range_check");
        }
        if (kind == QStringLiteral("empty_text")) {
            throw std::runtime_error("");
        }
        throw 42;
    }
};

QTEST_GUILESS_MAIN(ErrorReportTest)
#include "test_error_report.moc"
