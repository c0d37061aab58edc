// Memory that goes back to the system as soon as it is freed, for storage that follows the size of
// a file. The C library's allocator may keep a large block resident for good once it is freed
// (glibc raises its threshold for mapping blocks to the size of a freed one, and keeps freed heap
// memory up to twice that), so that a server that once read a large file would stay large.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace cuemark {

// Blocks of this size and more are mapped with mmap(2) and unmapped when freed.
inline constexpr std::size_t MAPPED_BLOCK_MIN = std::size_t{128} * 1024;

// The resource: large blocks mapped, smaller ones from operator new. It throws std::bad_alloc
// when the system has no memory to give.
std::pmr::memory_resource& returnable_memory();

}  // namespace cuemark
