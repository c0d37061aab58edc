#include "memory.h"

#include <sys/mman.h>

#include <new>

namespace cuemark {

namespace {

class ReturnableMemory final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (bytes < MAPPED_BLOCK_MIN) return ::operator new(bytes, std::align_val_t(alignment));
        // Mapped memory is aligned to a page, which serves every alignment asked for here.
        void* block =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }

    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        if (bytes < MAPPED_BLOCK_MIN) {
            ::operator delete(block, std::align_val_t(alignment));
        } else {
            (void)::munmap(block, bytes);
        }
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace

std::pmr::memory_resource& returnable_memory() {
    static ReturnableMemory memory;
    return memory;
}

}  // namespace cuemark
