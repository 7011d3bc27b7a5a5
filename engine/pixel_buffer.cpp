#include "engine/pixel_buffer.h"

#include <cstdlib>

#include <sys/mman.h>

namespace engine {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool IsLarge(std::size_t bytes) {
    return bytes >= kHugePage;
}

}  // namespace

void* AllocatePixelMemory(std::size_t bytes) {
    if (!IsLarge(bytes)) {
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);  // NOLINT: paired with free below
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return memory;
    }
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    ::madvise(memory, bytes, MADV_HUGEPAGE);  // a hint only: without it, plain pages
    return memory;
}

void FreePixelMemory(void* memory, std::size_t bytes) noexcept {
    if (memory == nullptr) {
        return;
    }
    if (IsLarge(bytes)) {
        ::munmap(memory, bytes);
    } else {
        std::free(memory);  // NOLINT: allocated with malloc above
    }
}

}  // namespace engine
