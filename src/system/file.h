// Whole files: reading one into reusable storage, and replacing one atomically. Every call here
// retries when a signal interrupts it and reports failures as an errno value (0 for success).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

namespace cuemark {

// Writes every byte with repeated write(2) calls. Returns 0, or the errno of the failing call
// (EIO when a call accepts no bytes).
int write_all(int fd, std::string_view bytes);

// The bytes of a file, in storage that a later read may reuse. Moving it hands the storage over
// and leaves the source empty, so a moved-from buffer is as good as a new one.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
    FileBytes& operator=(FileBytes&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t capacity() const { return capacity_; }

private:
    friend int read_file(const char* name, FileBytes& out);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Replaces `out` with the whole content of the file `name`, reusing its storage when that is
// large enough. Returns 0, or the errno of the failing open, fstat or read (a directory gives
// EISDIR); `out` is then empty.
int read_file(const char* name, FileBytes& out);

// Makes `bytes` the whole content of the file `name`, creating it (mode 0666 less the umask) when
// missing. An existing regular file is replaced atomically: the bytes go to "<name>.tmp" beside it,
// which takes the old file's owner, group and mode and is then renamed over it. Where that would
// not give the same file, it is rewritten in place (truncated, then written): a symbolic link
// (through the link), a file with more than one hard link, and any file whose temporary file
// cannot be made, take the old owner or mode, or be renamed over it. An existing file that the
// process may not write is a failure (EACCES). Returns 0 or an errno.
int replace_file(const char* name, std::string_view bytes);

}  // namespace cuemark
