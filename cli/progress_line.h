#pragma once

#include <QElapsedTimer>
#include <QString>

namespace cli {

// The one line of progress on standard error, redrawn in place, and only when
// standard error is a terminal: a log file or a pipe gets none of it.
class ProgressLine {
public:
    explicit ProgressLine(qsizetype total);

    // Before the next item, named, starts: shows the items done of all ("3/10").
    // worked counts those that took a conversion (not the skipped), which is
    // what the speed and the time left are reckoned from. The name is shown as
    // ShownPath shows it, cut from the left to the columns left for it.
    void show(qsizetype done, qsizetype worked, const QString& name);

    // Wipes the line, so that a message or the summary starts on a clean one.
    void clear();

private:
    bool onTerminal_;
    bool shown_ = false;
    qsizetype total_;
    QElapsedTimer clock_;
};

}  // namespace cli
