// A closed-loop load generator for the server on 127.0.0.1:7878: one client, one new connection
// per request, the next request only after the reply has been read to the server's close.
//
//   cuemark-load [--path /step] [--requests N] [--seconds S] [--warmup W] [--expect STATUS]
//                [--port P] [--timeout S] [--samples FILE]
//
// Sends "GET <path> HTTP/1.1" with a Host header, reads until the server closes, and checks the
// status code (and, for 200, that the body is as long as its Content-Length says). Stops after N
// measured requests or S seconds, whichever comes first; W requests before them are not measured.
// A request whose connection stays silent for --timeout seconds (default 60) counts as failed.
// Prints one line of key=value pairs: requests, errors, seconds, rps, p50_us, p99_us, max_us.
// With --samples, the latency of every successful measured request is also appended to FILE, in
// nanoseconds, one a line, so that runs can be pooled. Exits with status 1 when any request failed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    std::string path = "/step";
    std::size_t requests = 1000;
    double seconds = 10;
    std::size_t warmup = 10;
    int expect = 200;
    std::uint16_t port = 7878;
    double timeout = 60;
    std::string samples;
};

[[noreturn]] void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--path /step] [--requests N] [--seconds S] [--warmup W] "
                 "[--expect STATUS] [--port P] [--timeout S] [--samples FILE]\n",
                 program);
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string_view name = argv[k];
        if (k + 1 == argc) usage(argv[0]);
        const char* value = argv[++k];
        if (name == "--path") {
            options.path = value;
        } else if (name == "--requests") {
            options.requests = std::strtoull(value, nullptr, 10);
        } else if (name == "--seconds") {
            options.seconds = std::strtod(value, nullptr);
        } else if (name == "--warmup") {
            options.warmup = std::strtoull(value, nullptr, 10);
        } else if (name == "--expect") {
            options.expect = std::atoi(value);
        } else if (name == "--samples") {
            options.samples = value;
        } else if (name == "--timeout") {
            options.timeout = std::strtod(value, nullptr);
        } else if (name == "--port") {
            options.port = static_cast<std::uint16_t>(std::atoi(value));
        } else {
            usage(argv[0]);
        }
    }
    if (options.requests == 0 || options.path.empty() || options.path[0] != '/') usage(argv[0]);
    return options;
}

std::int64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// What one exchange came to: nothing (success) or why it failed.
using Failure = const char*;

Failure check_reply(std::string_view reply, int expect) {
    char status[] = "HTTP/1.1 000 ";
    std::snprintf(status, sizeof status, "HTTP/1.1 %03d ", expect);
    if (!reply.starts_with(status)) return reply.empty() ? "empty reply" : "unexpected status";
    if (expect != 200) return nullptr;
    const std::size_t head_end = reply.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return "reply head not terminated";
    constexpr std::string_view LENGTH = "\r\nContent-Length: ";
    const std::size_t at = reply.find(LENGTH);
    if (at == std::string_view::npos || at > head_end) return "no Content-Length";
    std::size_t length = 0;
    const char* digits = reply.data() + at + LENGTH.size();
    if (std::from_chars(digits, reply.data() + head_end, length).ec != std::errc()) {
        return "bad Content-Length";
    }
    if (reply.size() - head_end - 4 != length) return "body length differs from Content-Length";
    return nullptr;
}

// One request on a new connection, the reply read into `reply` until the server closes.
Failure exchange(const sockaddr_in& address, const timeval& timeout, std::string_view request,
                 std::string& reply) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "socket failed";
    Failure failure = nullptr;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        failure = "setsockopt failed";
    }
    // No signal handler is installed, so connect is never interrupted.
    if (failure == nullptr &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failure = errno == EINPROGRESS ? "connect timed out" : std::strerror(errno);
    }
    while (failure == nullptr && !request.empty()) {
        const ssize_t n = ::send(fd, request.data(), request.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 && errno == EAGAIN ? "send timed out" : "send failed";
            break;
        }
        request.remove_prefix(static_cast<std::size_t>(n));
    }
    reply.clear();
    while (failure == nullptr) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno == ECONNRESET ? "connection reset"
                      : errno == EAGAIN   ? "no reply within the timeout"
                                          : "recv failed";
        }
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return failure;
}

// The nearest-rank percentile of sorted samples, in microseconds.
double percentile_us(const std::vector<std::int64_t>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const double size = static_cast<double>(sorted.size());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * size));
    return static_cast<double>(sorted[std::max<std::size_t>(rank, 1) - 1]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const Options options = parse_options(argc, argv);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET " + options.path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(options.port) +
                                "\r\n\r\n";

    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(options.timeout);
    timeout.tv_usec =
        static_cast<suseconds_t>((options.timeout - static_cast<double>(timeout.tv_sec)) * 1e6);
    std::string reply;
    reply.reserve(1 << 16);
    std::size_t errors = 0;
    std::string first_failure;
    auto note = [&](Failure failure) {
        if (failure == nullptr) return;
        ++errors;
        if (first_failure.empty()) first_failure = failure;
    };
    for (std::size_t k = 0; k < options.warmup; ++k) {
        Failure failure = exchange(address, timeout, request, reply);
        if (failure == nullptr) failure = check_reply(reply, options.expect);
        note(failure);
    }

    std::vector<std::int64_t> latencies;
    latencies.reserve(options.requests);
    const std::int64_t start = now_ns();
    const auto limit = static_cast<std::int64_t>(options.seconds * 1e9);
    std::size_t consecutive_errors = 0;
    std::size_t sent = 0;
    while (sent < options.requests && now_ns() - start < limit && consecutive_errors < 20) {
        const std::int64_t begin = now_ns();
        Failure failure = exchange(address, timeout, request, reply);
        const std::int64_t end = now_ns();
        if (failure == nullptr) failure = check_reply(reply, options.expect);
        ++sent;
        note(failure);
        consecutive_errors = failure == nullptr ? 0 : consecutive_errors + 1;
        if (failure == nullptr) latencies.push_back(end - begin);
    }
    const double seconds = static_cast<double>(now_ns() - start) / 1e9;

    if (!options.samples.empty()) {
        std::FILE* out = std::fopen(options.samples.c_str(), "a");
        for (std::size_t k = 0; out != nullptr && k < latencies.size(); ++k) {
            std::fprintf(out, "%lld\n", static_cast<long long>(latencies[k]));
        }
        if (out == nullptr || std::fclose(out) != 0) {
            std::perror(options.samples.c_str());
            return 1;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "path=%s requests=%zu errors=%zu seconds=%.3f rps=%.1f p50_us=%.1f p99_us=%.1f "
        "max_us=%.1f\n",
        options.path.c_str(), sent, errors, seconds,
        seconds > 0 ? static_cast<double>(sent) / seconds : 0.0, percentile_us(latencies, 0.50),
        percentile_us(latencies, 0.99),
        latencies.empty() ? 0.0 : static_cast<double>(latencies.back()) / 1000.0);
    if (!first_failure.empty()) {
        std::fprintf(stderr, "cuemark-load: %zu of %zu requests failed; first: %s\n", errors,
                     sent + options.warmup, first_failure.c_str());
        return 1;
    }
    return 0;
}
