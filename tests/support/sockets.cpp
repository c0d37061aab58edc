#include "sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace cuemark::testing {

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

std::optional<std::string> read_until_close(int socket, std::chrono::milliseconds timeout) {
    Received received = receive_until_close(socket, timeout);
    if (received.reset) return std::nullopt;
    return std::move(received.bytes);
}

}  // namespace cuemark::testing
