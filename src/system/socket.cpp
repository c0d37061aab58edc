#include "socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstddef>

#include "put_all.h"

namespace cuemark {

int limit_receive_time(int socket, std::chrono::seconds limit) {
    const timeval time_limit{static_cast<time_t>(limit.count()), 0};
    return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &time_limit, sizeof time_limit) == 0
               ? 0
               : errno;
}

int send_all(int socket, std::string_view bytes) {
    return put_all(bytes, EPIPE,
                   [socket](const char* p, std::size_t n) { return ::send(socket, p, n, 0); });
}

int send_all_within(int socket, std::string_view bytes, std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + limit;
    // Never blocking in send(2): a peer that takes a byte now and then must not hold the call
    // past the deadline.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), 0);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return EPIPE;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        int ready = 0;
        if (left.count() > 0) {
            pollfd writable{socket, POLLOUT, 0};
            ready = ::poll(&writable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return errno;
        }
        if (ready == 0) {
            const linger reset_on_close{1, 0};
            (void)::setsockopt(socket, SOL_SOCKET, SO_LINGER, &reset_on_close,
                               sizeof reset_on_close);
            return ETIMEDOUT;
        }
    }
    return 0;
}

}  // namespace cuemark
