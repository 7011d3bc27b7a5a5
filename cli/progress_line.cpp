#include "cli/progress_line.h"

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr int kFallbackColumns = 80;
// "\r" then the text, then "erase to the end of the line".
const char kReturn[] = "\r";
const char kEraseRest[] = "\x1b[K";

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kFallbackColumns;
}

// Keeps the end of the name, where photos differ ("…0042.jpg").
QString Elided(const QString& name, qsizetype room) {
    if (name.size() <= room) {
        return name;
    }
    if (room <= 1) {
        return QString();
    }
    return QChar(0x2026) + name.right(room - 1);
}

// "0:42", "12:05" or "1:02:03".
QString ClockText(qint64 seconds) {
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    const qint64 minutes = seconds / 60;
    if (minutes < 60) {
        return QString::number(minutes) + QLatin1Char(':') + twoDigits(seconds % 60);
    }
    return QString::number(minutes / 60) + QLatin1Char(':') + twoDigits(minutes % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

}  // namespace

ProgressLine::ProgressLine(qsizetype total)
    : onTerminal_(::isatty(STDERR_FILENO) == 1), total_(total) {
    clock_.start();
}

void ProgressLine::show(qsizetype done, qsizetype worked, const QString& name) {
    if (!onTerminal_) {
        return;
    }
    const QString count = QStringLiteral("%1/%2 ").arg(done).arg(total_);
    QString speed;
    const double seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    if (worked > 0 && seconds > 0) {
        const double perSecond = static_cast<double>(worked) / seconds;
        const auto left = static_cast<qint64>(static_cast<double>(total_ - done) / perSecond + 0.5);
        speed = QStringLiteral("  %1 pictures/s  %2 left")
                    .arg(QString::number(perSecond, 'f', 1), ClockText(left));
    }
    const qsizetype room = TerminalColumns() - 1 - count.size() - speed.size();
    const QString text = count + Elided(name, room) + speed;
    std::fputs(kReturn, stderr);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputs(kEraseRest, stderr);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (shown_) {
        std::fputs(kReturn, stderr);
        std::fputs(kEraseRest, stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace cli
