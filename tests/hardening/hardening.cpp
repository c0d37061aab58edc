#include "hardening.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace cuemark::testing {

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

std::string ok_response(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

bool send_bytes(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void close_with_reset(int socket) {
    const linger abort_on_close{1, 0};
    (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    ::close(socket);
}

Received receive_until_close(int socket, std::chrono::milliseconds timeout) {
    Received received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{socket, POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) {
            received.timed_out = true;
            return received;
        }
        char chunk[4096];
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n == 0) return received;
        if (n < 0) {
            if (errno == EINTR) continue;
            received.reset = true;
            return received;
        }
        received.bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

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
