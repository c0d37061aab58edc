#include "process_info.h"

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

std::optional<long> resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            const std::size_t digits = line.find_first_of("0123456789");
            long kib = 0;
            if (digits == std::string::npos ||
                std::from_chars(line.data() + digits, line.data() + line.size(), kib).ec !=
                    std::errc()) {
                return std::nullopt;
            }
            return kib;
        }
    }
    return std::nullopt;
}

}  // namespace cuemark::testing
