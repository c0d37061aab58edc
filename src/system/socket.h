// Sockets: sending a whole response.
#pragma once

#include <string_view>

namespace cuemark {

// Sends every byte with repeated send(2) calls without flags, retrying when a signal interrupts
// one. Returns 0, or the errno of the failing call (EPIPE when a call accepts no bytes).
int send_all(int socket, std::string_view bytes);

}  // namespace cuemark
