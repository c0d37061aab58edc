#include "io.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cuemark {

namespace {

template <class Call>
int put_all(std::string_view bytes, int zero_error, Call call) {
    while (!bytes.empty()) {
        ssize_t n = call(bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return zero_error;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Joins the pieces into one buffer so that a line reaches the descriptor in one write.
std::string joined_line(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    std::string line;
    line.reserve(a.size() + b.size() + c.size() + 1);
    line.append(a).append(b).append(c).push_back('\n');
    return line;
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
    return put_all(bytes, EIO, [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

int send_all(int socket, std::string_view bytes) {
    return put_all(bytes, EPIPE,
                   [socket](const char* p, std::size_t n) { return ::send(socket, p, n, 0); });
}

int read_file(const char* name, FileBytes& out) {
    out.size_ = 0;
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;

    auto grow = [&out](std::size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (out.size_ != 0) std::memcpy(bigger.get(), out.data_.get(), out.size_);
        out.data_ = std::move(bigger);
        out.capacity_ = capacity;
    };
    int error = 0;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else {
        // One byte more than fstat tells, so that reaching end of file needs no second buffer.
        const std::size_t expected = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
        if (out.capacity_ < expected + 1) grow(expected + 1);
        for (;;) {
            if (out.size_ == out.capacity_) grow(out.capacity_ * 2);
            ssize_t n = ::read(fd, out.data_.get() + out.size_, out.capacity_ - out.size_);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (n == 0) break;
            out.size_ += static_cast<std::size_t>(n);
        }
        if (error != 0) out.size_ = 0;
    }
    ::close(fd);
    return error;
}

namespace {

int close_checked(int fd, int error) {
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int open_retrying(const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Truncates (or creates) the file and writes the bytes: a reader may find it empty meanwhile.
int rewrite_in_place(const char* name, std::string_view bytes) {
    const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return errno;
    return close_checked(fd, write_all(fd, bytes));
}

}  // namespace

int replace_file(const char* name, std::string_view bytes) {
    struct stat old {};
    const bool exists = ::lstat(name, &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return rewrite_in_place(name, bytes);
    if (exists && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno;

    const std::string temporary = std::string(name) + ".tmp";
    int fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by a process that ended between creating and renaming it.
        ::unlink(temporary.c_str());
        fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    }
    if (fd < 0) return rewrite_in_place(name, bytes);

    if (exists) {
        // Best effort: the replacement keeps the old file's owner and permission bits.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(fd, old.st_uid, old.st_gid);
        }
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    int error = close_checked(fd, write_all(fd, bytes));
    if (error == 0 && ::rename(temporary.c_str(), name) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

std::string_view error_text(int error) { return std::strerror(error); }

void print(std::string_view text) {
    if (int error = write_all(STDOUT_FILENO, text); error != 0) {
        stop("Couldn't write to standard output", error_text(error));
    }
}

void warn(std::string_view line) { (void)write_all(STDERR_FILENO, joined_line(line)); }

void stop(std::string_view message, std::string_view detail) {
    (void)write_all(STDERR_FILENO, joined_line(message, ": ", detail));
    std::_Exit(1);
}

}  // namespace cuemark
