// The test server's entry point and its connection loop: one connection at a time, one receive,
// one reply, close.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cross_site.h"
#include "diagnostics.h"
#include "http.h"
#include "listen_address.h"
#include "reply.h"
#include "request_log.h"
#include "routes.h"
#include "socket.h"

namespace cuemark {
namespace {

constexpr std::size_t REQUEST_BUFFER_SIZE = 1024;
constexpr std::size_t MAX_HEADERS = 16;
constexpr int LISTEN_BACKLOG = 128;
// A connection that delivers no byte within this time is let go, so that an idle client cannot
// hold the one-at-a-time server. It limits each connection's one receive, never the wait for the
// next connection.
constexpr std::chrono::seconds RECEIVE_TIME_LIMIT{5};
// A reply that the peer has not taken whole within this time is given up, so that a peer that
// reads nothing, or a byte now and then, cannot hold the server either.
constexpr std::chrono::seconds SEND_TIME_LIMIT{10};
constexpr std::string_view NOT_FOUND_STATUS_LINE = "HTTP/1.1 404 NOT FOUND";
constexpr std::string_view NOT_FOUND_RESPONSE = "HTTP/1.1 404 NOT FOUND\r\n\r\n";
static_assert(NOT_FOUND_RESPONSE.starts_with(NOT_FOUND_STATUS_LINE));

[[noreturn]] void stop_listening(int socket, const char* call, int error) {
    if (socket >= 0) ::close(socket);
    stop("Couldn't listen on " + std::string(LISTEN_ADDRESS) + " (" + call + ")",
         error_text(error));
}

// The listening socket on LISTEN_HOST and LISTEN_PORT; start-up stops the process when any step
// fails.
int listen_on_address() {
    sockaddr_in socket_address{};
    socket_address.sin_family = AF_INET;
    socket_address.sin_port = htons(LISTEN_PORT);
    std::memcpy(&socket_address.sin_addr, LISTEN_HOST.data(), LISTEN_HOST.size());  // network order

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) stop_listening(-1, "socket", errno);
    const int on = 1;
    if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        stop_listening(listener, "setsockopt SO_REUSEADDR", errno);
    }
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&socket_address),
               sizeof socket_address) != 0) {
        stop_listening(listener, "bind", errno);
    }
    if (::listen(listener, LISTEN_BACKLOG) != 0) stop_listening(listener, "listen", errno);
    return listener;
}

// Built on the stack: nothing is allocated before the request is routed.
void log_request_path(std::string_view path) {
    char line[log_line_capacity(REQUEST_BUFFER_SIZE)];
    print(write_log_line(path, line));
}

void send_response(int connection, std::string_view response) {
    const int error = send_all_within(connection, response, SEND_TIME_LIMIT);
    if (error == ETIMEDOUT) {
        warn("No reply delivered: the peer did not take the whole response within " +
             std::to_string(SEND_TIME_LIMIT.count()) + " seconds");
    } else if (error != 0) {
        warn(std::string("No reply delivered: couldn't send the response: ") +
             std::string(error_text(error)));
    }
}

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

void handle_connection(int connection_fd, PlaylistReader& playlists) {
    const Connection connection(connection_fd);
    if (int error = limit_receive_time(connection.fd(), RECEIVE_TIME_LIMIT); error != 0) {
        warn(std::string("No reply: couldn't limit the time to receive the request: ") +
             std::string(error_text(error)));
        return;
    }
    char buffer[REQUEST_BUFFER_SIZE] = {};
    ssize_t received;
    do {
        received = ::recv(connection.fd(), buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        warn("No reply: the peer sent nothing within " +
             std::to_string(RECEIVE_TIME_LIMIT.count()) + " seconds");
        return;
    }
    if (received < 0) {
        warn(std::string("No reply: couldn't receive the request: ") +
             std::string(error_text(errno)));
        return;
    }
    if (received == 0) {
        warn("No reply: the peer closed the connection before sending a request");
        return;
    }

    // The parser sees the whole buffer: the zero bytes after what arrived end a head that did
    // not arrive whole, which makes it invalid.
    http::Header slots[MAX_HEADERS] = {};
    http::ParsedRequest request;
    const http::HeadStatus head =
        http::parse_request_head(std::string_view(buffer, sizeof buffer), request, slots);
    if (head == http::HeadStatus::invalid) {
        warn("No reply: invalid request head (" + std::to_string(received) + " bytes received)");
        return;
    }
    const std::string_view path = request.path.value_or(std::string_view());
    log_request_path(path);

    if (path == "/step" || path == "/init") {
        // What a browser sends on another site's behalf is judged before any file is touched.
        const CrossSiteVerdict verdict = judge_cross_site(request, head);
        switch (verdict.admission) {
            case Admission::refuse:
                send_response(connection.fd(), FORBIDDEN_RESPONSE);
                warn(describe_refusal(path, verdict, REQUEST_BUFFER_SIZE));
                return;
            case Admission::preflight: {
                char preflight[preflight_response_capacity(REQUEST_BUFFER_SIZE)];
                send_response(connection.fd(),
                              write_preflight_response(*verdict.allow_origin, preflight));
                return;
            }
            case Admission::serve: break;
        }
        const std::optional<PositionReply> reply =
            path == "/step" ? step_position(playlists) : init_position(playlists);
        if (!reply) return;
        const std::string& body = reply->body;
        const std::string response = frame_ok_response(body, verdict.allow_origin);
        // A reply to HEAD is the head a GET gets, Content-Length included, without the body.
        const bool head_only = request.method == std::string_view("HEAD");
        send_response(connection.fd(), std::string_view(response).substr(
                                           0, response.size() - (head_only ? body.size() : 0)));
    } else {
        send_response(connection.fd(), NOT_FOUND_RESPONSE);
    }
}

}  // namespace
}  // namespace cuemark

int main() {
    using namespace cuemark;
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = listen_on_address();
    print(BANNER);
    // The one playlist reader, whose buffers every request borrows in turn.
    PlaylistReader playlists;
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            if (errno != EINTR) {
                warn(std::string("Couldn't accept a connection: ") +
                     std::string(error_text(errno)));
            }
            continue;
        }
        handle_connection(connection, playlists);
    }
}
