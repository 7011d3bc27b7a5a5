#include "platform/machine.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray ReadSmallFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(256) : QByteArray();
}

// The folders of the process's control groups that hold the controller's
// files: under cgroup v2 its own group and every group above it, whose limits
// hold for it too; under v1 the controller's own group.
struct ControlGroup {
    QString folder;
    bool v2 = false;
};

std::vector<ControlGroup> ControlGroupsOf(const QByteArray& controller) {
    std::vector<ControlGroup> groups;
    const QList<QByteArray> lines = ReadSmallFile(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() != 3) {
            continue;
        }
        QString path = QString::fromUtf8(fields[2]);
        if (fields[0] == "0" && fields[1].isEmpty()) {
            for (; path.size() > 1;
                 path.truncate(std::max<qsizetype>(1, path.lastIndexOf(QLatin1Char('/'))))) {
                groups.push_back({QStringLiteral("/sys/fs/cgroup") + path, true});
            }
        } else if (fields[1].split(',').contains(controller)) {
            groups.push_back(
                {QStringLiteral("/sys/fs/cgroup/") + QString::fromUtf8(fields[1]) + path, false});
        }
    }
    return groups;
}

// Cores as many as the CPU quotas of the process's control groups allow
// (containers limited with --cpus); none when there is no quota.
std::optional<int> QuotaCores() {
    std::optional<int> fewest;
    for (const ControlGroup& group : ControlGroupsOf("cpu")) {
        const QList<QByteArray> quota =
            group.v2
                ? ReadSmallFile(group.folder + QStringLiteral("/cpu.max")).trimmed().split(' ')
                : QList<QByteArray>{
                      ReadSmallFile(group.folder + QStringLiteral("/cpu.cfs_quota_us")).trimmed(),
                      ReadSmallFile(group.folder + QStringLiteral("/cpu.cfs_period_us")).trimmed()};
        bool limited = false;
        bool periodRead = false;
        const long long allowed = quota.size() == 2 ? quota[0].toLongLong(&limited) : 0;
        const long long period = quota.size() == 2 ? quota[1].toLongLong(&periodRead) : 0;
        if (limited && periodRead && allowed > 0 && period > 0) {
            const int cores = static_cast<int>((allowed + period - 1) / period);
            fewest = std::min(fewest.value_or(cores), cores);
        }
    }
    return fewest;
}

// The lowest memory limit of the process's control groups; none when they
// have none.
std::optional<std::uint64_t> MemoryLimit() {
    std::optional<std::uint64_t> lowest;
    for (const ControlGroup& group : ControlGroupsOf("memory")) {
        const QByteArray limit =
            ReadSmallFile(group.folder + (group.v2 ? QStringLiteral("/memory.max")
                                                   : QStringLiteral("/memory.limit_in_bytes")));
        bool read = false;
        const qulonglong bytes = limit.trimmed().toULongLong(&read);  // "max": no limit
        if (read && bytes > 0) {
            lowest = std::min<std::uint64_t>(lowest.value_or(bytes), bytes);
        }
    }
    return lowest;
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

std::uint64_t PictureMemoryBytes() {
    const std::uint64_t usable = UsableMemoryBytes();
    return usable - usable / 4;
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
