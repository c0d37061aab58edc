// Support for the crash and hostile-client tests: the seed of a run, the socket moves that a
// well-behaved client never makes, and what /proc tells about the server process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuemark::testing {

// The sanitizer build runs the same tests with smaller counts: everything there is several
// times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

// The seed of this run: the environment variable `variable` when set, else a fresh one. Printed
// on standard output either way, so that a failing run can be replayed.
std::uint64_t seed_from_environment(const char* variable, std::string_view test_name);

// The seed from CUEMARK_HARDENING_SEED, or a fresh one, printed.
std::uint64_t hardening_seed(std::string_view test_name);

// The 200 response the server frames around `body`.
std::string ok_response(std::string_view body);

// Sends every byte of `bytes`; false when the peer has gone (closed or reset) before that.
bool send_bytes(int socket, std::string_view bytes);

// Closes with SO_LINGER set to zero: the peer gets a TCP reset instead of an orderly end.
void close_with_reset(int socket);

struct Received {
    std::string bytes;       // everything that arrived, also what came before a reset
    bool reset = false;      // the receive failed (a reset) instead of reaching the peer's close
    bool timed_out = false;  // `timeout` passed first
};

// Receives until the peer closes or resets the connection, or `timeout` passes.
Received receive_until_close(int socket, std::chrono::milliseconds timeout);

// The link targets of the entries of /proc/<pid>/fd, by descriptor number.
std::vector<std::string> open_descriptors(pid_t pid);

// VmRSS from /proc/<pid>/status in KiB; nothing when it cannot be read.
std::optional<long> resident_kib(pid_t pid);

}  // namespace cuemark::testing
