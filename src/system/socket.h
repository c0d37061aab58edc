// Sockets: the time limits of a connection's one receive and of its reply, and sending a whole
// response. Every call here retries when a signal interrupts it and returns 0 or an errno value.
#pragma once

#include <chrono>
#include <string_view>

namespace cuemark {

// Makes every receive on `socket` fail with EAGAIN once `limit` has passed without a byte.
// Returns 0, or the errno of setsockopt(2).
int limit_receive_time(int socket, std::chrono::seconds limit);

// Sends every byte with repeated send(2) calls without flags. Returns 0, or the errno of the
// failing call (EPIPE when a call accepts no bytes).
int send_all(int socket, std::string_view bytes);

// As send_all, but gives up with ETIMEDOUT once `limit` has passed since the call began with bytes
// still unsent, however few the peer takes meanwhile. The bytes that were not sent are dropped:
// the socket is then set to reset the connection when it is closed. Leaves the socket in
// non-blocking mode.
int send_all_within(int socket, std::string_view bytes, std::chrono::milliseconds limit);

}  // namespace cuemark
