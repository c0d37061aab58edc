// The process's own output: its lines on standard output and standard error, and the orderly stop,
// the one way the server ends itself.
#pragma once

#include <string_view>

namespace cuemark {

// The OS description of an errno value, as strerror gives it.
std::string_view error_text(int error);

// Writes `text` (whole lines, each ending in a line feed) to standard output at once. A failed
// write stops the process: a server that can no longer log is not left serving blind.
void print(std::string_view text);

// Writes one diagnostic line to standard error; a failure to do so is ignored.
void warn(std::string_view line);

// Ends the process in the orderly way: "<message>: <detail>" and a line feed on standard error,
// then exit status 1.
[[noreturn]] void stop(std::string_view message, std::string_view detail);

}  // namespace cuemark
