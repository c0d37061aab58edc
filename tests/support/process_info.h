// What /proc tells about a process the test started.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace cuemark::testing {

// The link targets of the entries of /proc/<pid>/fd, by descriptor number.
std::vector<std::string> open_descriptors(pid_t pid);

// VmRSS from /proc/<pid>/status in KiB; nothing when it cannot be read.
std::optional<long> resident_kib(pid_t pid);

}  // namespace cuemark::testing
