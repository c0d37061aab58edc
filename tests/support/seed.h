// The seed of a randomised run, and how much smaller such runs are in the sanitizer build.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace cuemark::testing
