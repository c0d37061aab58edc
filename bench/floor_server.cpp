// The floor that the server is measured against: on 127.0.0.1:7878, one connection at a time, it
// does what the server's file contract costs and nothing else.
//
//   cuemark-floor-server            accept, one receive into a 1024-byte buffer, the log line
//                                   (the path in double quotes) on standard output, "index.txt"
//                                   and "playlist.json" read whole, "index.txt" replaced the way
//                                   the server replaces it, a fixed 200 reply, close
//   cuemark-floor-server --protocol the same without the two files
//
// It reads no JSON and checks nothing: the path is what stands between the first two spaces, and
// the new "index.txt" holds the bytes of the old one. The playlist buffer is kept between
// requests, as the server keeps its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr std::size_t REQUEST_BUFFER_SIZE = 1024;
constexpr std::string_view BANNER = "Listening on http://127.0.0.1:7878\n";
constexpr std::string_view BODY =
    R"({"frames":1500,"index":50,"path":"media/clip-000050.mp4","seek":0.0})";
constexpr std::string_view REPLY =
    "HTTP/1.1 200 OK\r\nContent-Length: 68\r\nConnection: close\r\n\r\n"
    R"({"frames":1500,"index":50,"path":"media/clip-000050.mp4","seek":0.0})";
static_assert(BODY.size() == 68 && REPLY.ends_with(BODY));

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "cuemark-floor-server: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// open, fstat, read until end of file into a buffer one byte larger than the file, close: the
// calls the server makes for a whole read.
bool read_whole(const char* name, Buffer& out) {
    out.size = 0;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    const auto expected = static_cast<std::size_t>(info.st_size) + 1;
    if (ok && out.capacity < expected) {
        out.data = std::make_unique_for_overwrite<char[]>(expected);
        out.capacity = expected;
    }
    while (ok) {
        if (out.size == out.capacity) {
            auto bigger = std::make_unique_for_overwrite<char[]>(out.capacity * 2);
            std::memcpy(bigger.get(), out.data.get(), out.size);
            out.data = std::move(bigger);
            out.capacity *= 2;
        }
        const ssize_t n = ::read(fd, out.data.get() + out.size, out.capacity - out.size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// lstat, faccessat, a new "<name>.tmp" with the old mode, write, close, rename: the calls of the
// server's atomic replacement of an existing regular file.
bool replace_whole(const char* name, std::string_view bytes) {
    struct stat old {};
    if (::lstat(name, &old) != 0 || ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
        return false;
    }
    char temporary[256];
    std::snprintf(temporary, sizeof temporary, "%s.tmp", name);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    (void)::fchmod(fd, old.st_mode & 07777);
    const bool written = write_all(fd, bytes);
    if (::close(fd) != 0 || !written || ::rename(temporary, name) != 0) {
        ::unlink(temporary);
        return false;
    }
    return true;
}

void serve(int connection, bool with_files, Buffer& index, Buffer& playlist) {
    char buffer[REQUEST_BUFFER_SIZE] = {};
    ssize_t received;
    do {
        received = ::recv(connection, buffer, sizeof buffer, 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) return;

    const std::string_view head(buffer, static_cast<std::size_t>(received));
    const std::size_t first = head.find(' ');
    const std::size_t second = first == head.npos ? head.npos : head.find(' ', first + 1);
    const std::string_view path =
        second == head.npos ? std::string_view() : head.substr(first + 1, second - first - 1);
    char line[2 * REQUEST_BUFFER_SIZE + 3];
    std::size_t used = 0;
    line[used++] = '"';
    for (char c : path) {
        if (c == '"' || c == '\\') line[used++] = '\\';
        line[used++] = c;
    }
    line[used++] = '"';
    line[used++] = '\n';
    if (!write_all(STDOUT_FILENO, std::string_view(line, used))) fail("write to standard output");

    if (with_files) {
        if (!read_whole("index.txt", index)) fail("read index.txt");
        if (!read_whole("playlist.json", playlist)) fail("read playlist.json");
        if (!replace_whole("index.txt", std::string_view(index.data.get(), index.size))) {
            fail("replace index.txt");
        }
    }
    (void)send_all(connection, REPLY);
}

}  // namespace

int main(int argc, char** argv) {
    const bool protocol_only = argc == 2 && std::string_view(argv[1]) == "--protocol";
    if (argc > 2 || (argc == 2 && !protocol_only)) {
        std::fprintf(stderr, "usage: %s [--protocol]\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7878);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) fail("socket");
    const int on = 1;
    if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) fail("setsockopt");
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("bind 127.0.0.1:7878");
    }
    if (::listen(listener, 128) != 0) fail("listen");
    if (!write_all(STDOUT_FILENO, BANNER)) fail("write to standard output");

    Buffer index;
    Buffer playlist;
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            if (errno == EINTR) continue;
            fail("accept");
        }
        serve(connection, !protocol_only, index, playlist);
        ::close(connection);
    }
}
