#include "seed.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace cuemark::testing {

std::vector<std::string> without_asan_quarantine() {
    if (!SANITIZED) return {};
    const char* options = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS=" + (options != nullptr && *options != '\0'
                                   ? std::string(options) + ":quarantine_size_mb=0"
                                   : std::string("quarantine_size_mb=0"))};
}

std::uint64_t seed_from_environment(const char* variable, std::string_view test_name) {
    std::uint64_t seed = 0;
    const char* given = std::getenv(variable);
    if (given != nullptr && *given != '\0') {
        const std::string_view text(given);
        std::from_chars(text.data(), text.data() + text.size(), seed);
    } else {
        std::random_device device;
        seed = (std::uint64_t{device()} << 32) | device();
    }
    std::printf("%.*s: seed %llu (replay with %s=%llu)\n", static_cast<int>(test_name.size()),
                test_name.data(), static_cast<unsigned long long>(seed), variable,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    return seed;
}

std::uint64_t hardening_seed(std::string_view test_name) {
    return seed_from_environment("CUEMARK_HARDENING_SEED", test_name);
}

}  // namespace cuemark::testing
