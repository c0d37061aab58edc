#include "system/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "system/put_all.h"

namespace cuemark {

int write_all(int fd, std::string_view bytes) {
    return put_all(bytes, EIO, [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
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
    // A replacement would part a hard link from the file; a symbolic link or any file that is not
    // regular is written through.
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1)) return rewrite_in_place(name, bytes);
    if (exists && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno;

    const std::string temporary = std::string(name) + ".tmp";
    int fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by a process that ended between creating and renaming it.
        ::unlink(temporary.c_str());
        fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    }
    if (fd < 0) return rewrite_in_place(name, bytes);

    // The replacement must be the old file to everyone who uses it: the same owner, group and
    // permission bits. The owner and group are given only where they differ: changing them is a
    // privileged call, which a sandbox may refuse even where nothing would change (the packaged
    // service's system call filter does). Where the replacement cannot take them, the old file is
    // rewritten in place instead.
    if (exists) {
        struct stat made {};
        const bool taken = ::fstat(fd, &made) == 0 &&
                           ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                            ::fchown(fd, old.st_uid, old.st_gid) == 0) &&
                           ::fchmod(fd, old.st_mode & 07777) == 0;
        if (!taken) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return rewrite_in_place(name, bytes);
        }
    }
    const int error = close_checked(fd, write_all(fd, bytes));
    if (error != 0) {
        // Nothing of the old file was touched: a full disk leaves it as it was.
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), name) != 0) {
        // A sticky directory, say, where the old file belongs to another user who lets us write it.
        ::unlink(temporary.c_str());
        return rewrite_in_place(name, bytes);
    }
    return 0;
}

}  // namespace cuemark
