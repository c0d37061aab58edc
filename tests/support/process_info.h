// What /proc tells about a process the test started.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace cuemark::testing {

// The link targets of the entries of /proc/<pid>/fd, by descriptor number.
std::vector<std::string> open_descriptors(pid_t pid);

// VmRSS from /proc/<pid>/status in KiB; nothing when it cannot be read. In the sanitizer build
// less AddressSanitizer's shadow memory (the resident part of its mappings between 0x7fff8000 and
// 0x10007fff8000 on x86-64, from /proc/<pid>/smaps): pages of the shadow once touched for a large
// block stay resident after the block is given back, so they say nothing of the process's own
// memory.
std::optional<long> resident_kib(pid_t pid);

}  // namespace cuemark::testing
