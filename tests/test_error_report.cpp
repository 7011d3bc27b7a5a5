#include "app/error_report.h"
#include "support/test_doubles.h"

#include <QTest>

using platform::RuntimeError;

class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    void report_text_is_exact() {
        const QString text =
            app::BuildErrorReport(QStringLiteral("Type mismatch"),
                                  QStringLiteral("Kestrune2021/08/31.Form1.Form_Load"), 138);
        QCOMPARE(text, QStringLiteral("Type mismatch\r\nin Kestrune2021/08/31.Form1.Form_Load at "
                                      "line 138\r\rPlease email screenshot of this message to ") +
                           app::kSupportAddress);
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
        QVERIFY(trap.test(148, []() -> bool { throw RuntimeError(429, QStringLiteral("x")); }));
        QVERIFY(!trap.test(150, [] { return false; }));
        QCOMPARE(dialogs.shown.size(), 1);
    }

    void out_of_memory_is_reported_as_error_7() {
        testing::ScriptedDialogs dialogs;
        app::ErrorTrap trap(dialogs, nullptr, QStringLiteral("Tag.X"));
        trap.step(110, [] { throw std::bad_alloc(); });
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY(dialogs.shown.first().text.startsWith(QStringLiteral("Out of memory\r\n")));
    }
};

QTEST_GUILESS_MAIN(ErrorReportTest)
#include "test_error_report.moc"
