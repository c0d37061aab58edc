// The loop that writes a whole buffer through write(2) or send(2): repeated calls, each going on
// where the last stopped, retried when a signal interrupts one.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace cuemark {

// Returns 0, the errno of the failing call, or `zero_error` when a call accepts no bytes.
template <class Call>
int put_all(std::string_view bytes, int zero_error, Call call) {
    while (!bytes.empty()) {
        const ssize_t n = call(bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return zero_error;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace cuemark
