#pragma once

#include "platform/file_descriptor.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace testing {

// Counts how often each watched file is opened, by this process or any other,
// from the moment it is watched.
class OpenCounter {
public:
    OpenCounter() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    bool watch(const QString& path) {
        const int watch =
            fd_ ? ::inotify_add_watch(fd_.get(), QFile::encodeName(path).constData(), IN_OPEN) : -1;
        if (watch < 0) {
            return false;
        }
        paths_.insert(watch, path);
        opens_.insert(path, 0);
        return true;
    }

    // How often each of the files was opened so far, in their order ("1 2 0"),
    // or "lost" when the system dropped some of the events.
    QString opensOf(const QStringList& paths) {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t size = ::read(fd_.get(), buffer.data(), buffer.size());
            if (size <= 0) {
                break;
            }
            for (ssize_t at = 0; at < size;) {
                inotify_event event{};
                std::memcpy(&event, buffer.data() + at, sizeof event);
                if ((event.mask & IN_Q_OVERFLOW) != 0) {
                    lost_ = true;
                } else if ((event.mask & IN_OPEN) != 0 && paths_.contains(event.wd)) {
                    ++opens_[paths_.value(event.wd)];
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            }
        }
        if (lost_) {
            return QStringLiteral("lost");
        }
        QStringList counts;
        for (const QString& path : paths) {
            counts << QString::number(opens_.value(path));
        }
        return counts.join(QLatin1Char(' '));
    }

private:
    platform::FileDescriptor fd_;
    QHash<int, QString> paths_;
    QHash<QString, int> opens_;
    bool lost_ = false;
};

}  // namespace testing
