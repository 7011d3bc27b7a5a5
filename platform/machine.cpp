#include "platform/machine.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <optional>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(256) : QByteArray();
}

// Cores as many as a CPU quota of the process's control group allows
// (containers limited with --cpus); none when there is no quota.
std::optional<int> QuotaCores() {
    const QList<QByteArray> groups = ReadSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray& line : groups) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() != 3) {
            continue;
        }
        const QString path = QString::fromUtf8(fields[2]);
        QList<QByteArray> quota;
        if (fields[0] == "0" && fields[1].isEmpty()) {
            quota =
                ReadSmallFile(QStringLiteral("/sys/fs/cgroup") + path + QStringLiteral("/cpu.max"))
                    .trimmed()
                    .split(' ');
        } else if (fields[1].split(',').contains("cpu")) {
            const QString folder =
                QStringLiteral("/sys/fs/cgroup/") + QString::fromUtf8(fields[1]) + path;
            quota = {ReadSmallFile(folder + QStringLiteral("/cpu.cfs_quota_us")).trimmed(),
                     ReadSmallFile(folder + QStringLiteral("/cpu.cfs_period_us")).trimmed()};
        }
        bool limited = false;
        bool periodRead = false;
        const long long allowed = quota.size() == 2 ? quota[0].toLongLong(&limited) : 0;
        const long long period = quota.size() == 2 ? quota[1].toLongLong(&periodRead) : 0;
        if (limited && periodRead && allowed > 0 && period > 0) {
            return static_cast<int>((allowed + period - 1) / period);
        }
    }
    return std::nullopt;
}

// The memory limit of the process's control group; none when it has none.
std::optional<std::uint64_t> MemoryLimit() {
    const QList<QByteArray> groups = ReadSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray& line : groups) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() != 3) {
            continue;
        }
        const QString path = QString::fromUtf8(fields[2]);
        QByteArray limit;
        if (fields[0] == "0" && fields[1].isEmpty()) {
            limit = ReadSmallFile(QStringLiteral("/sys/fs/cgroup") + path +
                                  QStringLiteral("/memory.max"));
        } else if (fields[1].split(',').contains("memory")) {
            limit = ReadSmallFile(QStringLiteral("/sys/fs/cgroup/") + QString::fromUtf8(fields[1]) +
                                  path + QStringLiteral("/memory.limit_in_bytes"));
        }
        bool read = false;
        const qulonglong bytes = limit.trimmed().toULongLong(&read);  // "max": no limit
        if (read && bytes > 0) {
            return bytes;
        }
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t UsableMemoryBytes() {
    static const std::uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t physical =
            pages > 0 && pageSize > 0
                ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                : std::uint64_t{1} << 30;
        return std::min(physical, MemoryLimit().value_or(physical));
    }();
    return bytes;
}

int UsableCores() {
    // Asked once: the answer sizes thread pools, which are not resized later.
    static const int cores = [] {
        int usable = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0) {
            usable = std::max(1, CPU_COUNT(&set));
        }
        return std::max(1, std::min(usable, QuotaCores().value_or(usable)));
    }();
    return cores;
}

}  // namespace platform
