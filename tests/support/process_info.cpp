#include "process_info.h"

#include "seed.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

namespace cuemark::testing {

std::vector<std::string> open_descriptors(pid_t pid) {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    const std::filesystem::path directory = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        int number = -1;
        std::from_chars(name.data(), name.data() + name.size(), number);
        std::error_code ignored;
        found.emplace_back(number, std::filesystem::read_symlink(entry.path(), ignored).string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> descriptors;
    for (const auto& [number, target] : found) {
        descriptors.push_back(std::to_string(number) + " -> " + target);
    }
    return descriptors;
}

namespace {

// The number of KiB in a line such as "VmRSS:   1234 kB".
std::optional<long> kib_of(const std::string& line) {
    const std::size_t digits = line.find_first_of("0123456789");
    long kib = 0;
    if (digits == std::string::npos ||
        std::from_chars(line.data() + digits, line.data() + line.size(), kib).ec != std::errc()) {
        return std::nullopt;
    }
    return kib;
}

}  // namespace

std::optional<long> resident_kib(pid_t pid) {
    std::optional<long> resident;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            resident = kib_of(line);
            break;
        }
    }
    if (!resident || !SANITIZED) return resident;
    constexpr unsigned long long SHADOW_BEGIN = 0x7fff8000ull;
    constexpr unsigned long long SHADOW_END = 0x10007fff8000ull;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
    bool in_shadow = false;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0;
        const auto [end_of_begin, error] =
            std::from_chars(line.data(), line.data() + line.size(), begin, 16);
        if (error == std::errc() && end_of_begin != line.data() + line.size() &&
            *end_of_begin == '-') {
            in_shadow = begin >= SHADOW_BEGIN && begin < SHADOW_END;
        } else if (in_shadow && line.starts_with("Rss:")) {
            const std::optional<long> shadow = kib_of(line);
            if (!shadow) return std::nullopt;
            *resident -= *shadow;
        }
    }
    return resident;
}

}  // namespace cuemark::testing
