#include "platform/machine.h"

#include "platform/file_name.h"

#include <algorithm>
#include <thread>

#include <sched.h>
#include <sys/stat.h>

namespace platform {

int UsableCores() {
    // Asked once: the answer sizes thread pools, which are not resized later.
    static const int cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0) {
            return std::max(1, CPU_COUNT(&set));
        }
        return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    }();
    return cores;
}

namespace {

std::int64_t NanosecondsOf(const timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileVersion> FileVersionOf(const QString& path) {
    const QByteArray native = EncodeFileName(path);
    struct stat info {};
    if (native.isEmpty() || native.contains('\0') || ::stat(native.constData(), &info) != 0) {
        return std::nullopt;
    }
    return FileVersion{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino), info.st_size,
                       NanosecondsOf(info.st_mtim), NanosecondsOf(info.st_ctim)};
}

}  // namespace platform
