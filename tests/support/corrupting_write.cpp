// Preloaded into the program by a test: every write to a regular file that
// covers the byte at offset ORVANDEL_TEST_CORRUPT_AT reaches the file with that
// byte flipped, as a failing cable, memory or controller could hand it over.
// With ORVANDEL_TEST_CORRUPT_ONCE set, only the first such write is: a fault
// that does not come again. Every other write is the system's own.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes to write instead, when this write is the one to corrupt.
bool CorruptedCopy(int fd, const void* buffer, size_t size, off_t offset,
                   std::vector<unsigned char>& copy) {
    const char* at = std::getenv("ORVANDEL_TEST_CORRUPT_AT");
    struct stat status {};
    if (at == nullptr || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const off_t flip = std::strtoll(at, nullptr, 10);
    if (offset < 0 || flip < offset || flip >= offset + static_cast<off_t>(size)) {
        return false;
    }
    static std::atomic<bool> corrupted{false};
    if (std::getenv("ORVANDEL_TEST_CORRUPT_ONCE") != nullptr && corrupted.exchange(true)) {
        return false;
    }
    copy.assign(static_cast<const unsigned char*>(buffer),
                static_cast<const unsigned char*>(buffer) + size);
    copy[static_cast<size_t>(flip - offset)] ^= 0xFF;
    return true;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    using Write = ssize_t (*)(int, const void*, size_t, off_t);
    static const Write real = Real<Write>("pwrite64");
    std::vector<unsigned char> copy;
    if (CorruptedCopy(fd, buffer, size, offset, copy)) {
        return real(fd, copy.data(), size, offset);
    }
    return real(fd, buffer, size, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    return pwrite64(fd, buffer, size, offset);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = Real<Write>("write");
    std::vector<unsigned char> copy;
    if (CorruptedCopy(fd, buffer, size, ::lseek(fd, 0, SEEK_CUR), copy)) {
        return real(fd, copy.data(), size);
    }
    return real(fd, buffer, size);
}
