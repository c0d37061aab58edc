#include "system/socket.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include "system/put_all.h"

namespace cuemark {

int send_all(int socket, std::string_view bytes) {
    return put_all(bytes, EPIPE,
                   [socket](const char* p, std::size_t n) { return ::send(socket, p, n, 0); });
}

}  // namespace cuemark
