// The client's side of a connection as the tests drive it: every byte sent, everything received
// until the peer closes, and the moves that a well-behaved client never makes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace cuemark::testing {

using namespace std::chrono_literals;

// Sends every byte of `bytes`; false when the peer has gone (closed or reset) before that.
bool send_bytes(int socket, std::string_view bytes);

// Closes with SO_LINGER set to zero: the peer gets a TCP reset instead of an orderly end.
void close_with_reset(int socket);

struct Received {
    std::string bytes;       // everything that arrived, also what came before a reset
    bool reset = false;      // the receive failed (a reset) instead of reaching the peer's close
    bool timed_out = false;  // `timeout` passed first
};

// Receives until the peer closes or resets the connection, or `timeout` passes.
Received receive_until_close(int socket, std::chrono::milliseconds timeout);

// What receive_until_close received when the peer closed or `timeout` passed; nothing when the
// peer reset the connection before closing it properly.
std::optional<std::string> read_until_close(int socket, std::chrono::milliseconds timeout = 5s);

}  // namespace cuemark::testing
