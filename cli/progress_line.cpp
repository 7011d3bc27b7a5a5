#include "cli/progress_line.h"

#include "cli/terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr int kFallbackColumns = 80;
// Below this many columns for the name, the speed and the time left give way.
constexpr int kLeastNameColumns = 12;
// "\r" then the text, then "erase to the end of the line".
const char kReturn[] = "\r";
const char kEraseRest[] = "\x1b[K";
constexpr QChar kEllipsis(0x2026);

int TerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return kFallbackColumns;
}

// wcwidth answers for the thread's locale. What is printed is UTF-8 whatever
// the locale says (Qt writes UTF-8), so under a locale that is not UTF-8, such
// as the "C" of a cron job, the names are measured as C.UTF-8 measures them
// rather than as unprintable.
class Utf8Widths {
public:
    Utf8Widths() {
        if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) {
            utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        }
    }
    ~Utf8Widths() {
        if (utf8_ != nullptr) {
            ::freelocale(utf8_);
        }
    }
    Utf8Widths(const Utf8Widths&) = delete;
    Utf8Widths& operator=(const Utf8Widths&) = delete;

    // The columns the character takes; one for what has no width of its own
    // (a glyph box, most likely), so that a line is never longer than reckoned.
    int columnsOf(char32_t code) const {
        const locale_t previous = utf8_ != nullptr ? ::uselocale(utf8_) : nullptr;
        const int width = ::wcwidth(static_cast<wchar_t>(code));
        if (previous != nullptr) {
            ::uselocale(previous);
        }
        return width < 0 ? 1 : width;
    }

private:
    locale_t utf8_ = nullptr;
};

// The code point ending at (before) the index, and where it starts.
char32_t CodePointBefore(const QString& text, qsizetype& at) {
    const QChar last = text.at(--at);
    if (last.isLowSurrogate() && at > 0 && text.at(at - 1).isHighSurrogate()) {
        --at;
        return QChar::surrogateToUcs4(text.at(at), last);
    }
    return last.unicode();
}

int ColumnsOf(const Utf8Widths& widths, const QString& text) {
    int columns = 0;
    for (qsizetype at = text.size(); at > 0;) {
        columns += widths.columnsOf(CodePointBefore(text, at));
    }
    return columns;
}

// Keeps the end of the text, where photos differ ("…0042.jpg"), within the columns.
QString Elided(const Utf8Widths& widths, const QString& text, int room) {
    if (ColumnsOf(widths, text) <= room) {
        return text;
    }
    const int ellipsis = widths.columnsOf(kEllipsis.unicode());
    int used = 0;
    qsizetype start = text.size();
    for (qsizetype at = text.size(); at > 0;) {
        const int columns = widths.columnsOf(CodePointBefore(text, at));
        if (used + columns + ellipsis > room) {
            break;
        }
        used += columns;
        start = at;
    }
    return used + ellipsis <= room ? kEllipsis + text.mid(start) : QString();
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

// The count, the name and the speed in fewer columns than the terminal has, so
// that the line never wraps and "\r" always returns to its start.
QString LineText(const QString& count, const QString& name, const QString& speed) {
    static const Utf8Widths widths;
    const int room = TerminalColumns() - 1;
    const int countColumns = static_cast<int>(count.size());  // digits, "/" and " "
    int nameRoom = room - countColumns - static_cast<int>(speed.size());
    QString tail = speed;
    if (nameRoom < kLeastNameColumns) {
        tail.clear();
        nameRoom = room - countColumns;
    }
    if (nameRoom < 1) {
        return count.left(std::max(0, room));
    }
    return count + Elided(widths, ShownPath(name), nameRoom) + tail;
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
    const QString text = LineText(count, name, speed);
    std::fputs(kReturn, stderr);
    std::fputs(text.toUtf8().constData(), stderr);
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
