// Preloaded into the program by a test: syncing the folder that
// ORVANDEL_TEST_UNSYNCABLE_FOLDER names fails, as it does when the disk under
// it fails (EIO). Every other sync is the system's own.
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    const char* failing = std::getenv("ORVANDEL_TEST_UNSYNCABLE_FOLDER");
    struct stat opened {};
    struct stat named {};
    if (failing != nullptr && ::fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode) &&
        ::stat(failing, &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}
