// One PlaylistReader, as the server's connection loop keeps it, through a sequence of states of
// its file that the input chooses: playlists of varied size and items, random bytes (malformed
// JSON, invalid UTF-8), an empty file, no file, a directory, a file of mode 000, and names that
// are no file at all: a FIFO (with a writer that keeps it full, or none), a link to /dev/zero or
// /dev/null.
//
// After every change the long-lived reader reads the file, and what it finds must be what a
// freshly made reader finds in the same file: the same outcome and error text, the same text and
// the same items. An accepted playlist must also hold the items the tree reader finds there, and
// its text must be the bytes written; a name that is no file is not available, with the
// description of what it is. So nothing that an earlier read left in the reader's storage may
// show in a later one, and the storage it keeps stays within twice what the latest read needed
// (beyond what it keeps whatever the size).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "files.h"
#include "json.h"
#include "playlist_tree.h"
#include "reader.h"
#include "utf8.h"

namespace {

namespace json = cuemark::json;
using cuemark::PlaylistOutcome;
using cuemark::PlaylistRead;

// The input, taken a byte or a run of bytes at a time; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return used_ == size_; }
    unsigned byte() { return used_ < size_ ? data_[used_++] : 0; }
    std::string_view bytes(std::size_t count) {
        if (count > size_ - used_) count = size_ - used_;
        const std::string_view run(reinterpret_cast<const char*>(data_ + used_), count);
        used_ += count;
        return run;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// Whatever stands at the name goes: a file of any mode, or an (empty) directory.
void clear_name(const std::string& name) {
    if (::unlink(name.c_str()) != 0) (void)::rmdir(name.c_str());
}

// The private directory that holds the file, made once for the process.
const std::string& playlist_name() {
    static const std::string name = [] {
        char pattern[] = "/tmp/cuemark-fuzz-states-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const std::string directory = pattern;
        std::atexit([] {
            clear_name(directory + "/playlist.json");
            (void)::rmdir(directory.c_str());
        });
        return directory + "/playlist.json";
    }();
    return name;
}

void write_file(const std::string& name, std::string_view bytes, mode_t mode = 0644) {
    clear_name(name);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        FUZZ_CHECK(n > 0);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    FUZZ_CHECK(::fchmod(fd, mode) == 0);
    FUZZ_CHECK(::close(fd) == 0);
}

// A string of `length` characters, with escapes and two-byte characters among them.
std::string string_value(std::size_t length, unsigned style) {
    std::string text = "\"";
    static const char* const pieces[] = {"a", "media/", "\\\"", "\\u00e9", "\xC3\xA9", "\\n", "0"};
    for (std::size_t k = 0; text.size() < length + 1; ++k) {
        text += pieces[(style + k) % (style % 3 == 0 ? 1 : std::size(pieces))];
    }
    return text + "\"";
}

// A JSON value of a kind the input picks, or nothing (the member is left out).
std::optional<std::string> member_value(Input& in, bool for_frames) {
    const unsigned choice = in.byte();
    switch (choice % 10) {
        case 0: return std::nullopt;
        case 1: return std::to_string(in.byte() * 997u + in.byte());
        case 2: return "-" + std::to_string(1 + in.byte() * 31u);
        case 3: return choice & 0x10 ? "250.0" : "1e3";
        case 4: return "null";
        case 5: return choice & 0x10 ? "true" : "18446744073709551616";
        case 6: return for_frames ? "\"1500\"" : R"({"b": [1, {"a": null}], "a": -0.5})";
        case 7: return "[" + std::to_string(in.byte()) + ", \"x\"]";
        default: {
            // Sizes from a few bytes to tens of kilobytes, so that the storage grows and shrinks.
            const unsigned scale = in.byte();
            const std::size_t length = scale < 200 ? scale : std::size_t{scale} * 256;
            return string_value(length, in.byte());
        }
    }
}

// A playlist that the server accepts: items with "path" and "frames" of varied kinds and sizes,
// other members, a repeated key, and white space of each kind.
std::string valid_playlist(Input& in) {
    static const char* const spaces[] = {"", " ", "\n", "\r\n\t "};
    const unsigned count = in.byte() % 12;
    std::string text = spaces[in.byte() % 4];
    text += "[";
    for (unsigned k = 0; k < count; ++k) {
        if (k > 0) text += ",";
        text += spaces[in.byte() % 4];
        text += "{";
        bool first = true;
        auto member = [&](const char* key, const std::optional<std::string>& value) {
            if (!value) return;
            if (!first) text += ", ";
            first = false;
            text += std::string("\"") + key + "\": " + *value;
        };
        const unsigned extras = in.byte();
        if (extras & 1) member("path", member_value(in, false));  // overridden below
        member("frames", member_value(in, true));
        member("path", member_value(in, false));
        if (extras & 2) member("title", string_value(extras % 64, extras));
        if (extras & 4) member("Path", std::string("\"not the path\""));
        text += "}";
    }
    text += "]";
    text += spaces[in.byte() % 4];
    return text;
}

// The two reads of the same file agree.
void check_same(const PlaylistRead& kept, const PlaylistRead& fresh) {
    FUZZ_CHECK(kept.outcome == fresh.outcome);
    FUZZ_CHECK(kept.error == fresh.error);
    FUZZ_CHECK(kept.text == fresh.text);
    FUZZ_CHECK(kept.items.size() == fresh.items.size());
    for (std::size_t k = 0; k < kept.items.size(); ++k) {
        const cuemark::PlaylistItem& a = kept.items[k];
        const cuemark::PlaylistItem& b = fresh.items[k];
        FUZZ_CHECK(a.path == b.path);
        FUZZ_CHECK(a.frames == b.frames);
        FUZZ_CHECK(a.frames_kind == b.frames_kind);
        FUZZ_CHECK(a.frames_integer == b.frames_integer);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& name = playlist_name();
    clear_name(name);
    Input in(data, size);
    cuemark::PlaylistReader reader;  // lives through the whole sequence
    // At most 64 states, so that an input of a few kilobytes stays fast.
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        // What the file holds now, when it is a regular file that may be read.
        std::optional<std::string> content;
        // What the name is when it is no file: the description a read must give.
        const char* not_a_file = nullptr;
        int fifo_writer = -1;
        const unsigned op = in.byte();
        switch (op % 12) {
            case 0:
            case 1: content = valid_playlist(in); break;
            case 2: {
                // Random bytes: mostly malformed, sometimes not UTF-8, now and then a playlist.
                const std::size_t length = in.byte() + (op & 0x80 ? in.byte() * 64u : 0u);
                content = std::string(in.bytes(length));
                break;
            }
            case 3: {
                // A playlist with one byte replaced by one that cannot stand in UTF-8.
                content = valid_playlist(in);
                const unsigned high = in.byte();
                const std::size_t at = (high << 8 | in.byte()) % (content->size() + 1);
                if (at < content->size()) (*content)[at] = op & 0x10 ? '\xE9' : '\xFF';
                break;
            }
            case 4: {
                // A playlist cut short or with a byte removed: malformed (or, rarely, not).
                content = valid_playlist(in);
                const std::size_t at = in.byte() % (content->size() + 1);
                if (op & 0x10) {
                    content->resize(at);
                } else if (at < content->size()) {
                    content->erase(at, 1);
                }
                break;
            }
            case 5: content = std::string(); break;
            case 6: clear_name(name); break;
            case 7:
                clear_name(name);
                FUZZ_CHECK(::mkdir(name.c_str(), 0755) == 0);
                break;
            case 8:
                // Mode 000: not readable, except to root, who reads it all the same.
                write_file(name, valid_playlist(in), 0);
                break;
            case 9:
                clear_name(name);
                FUZZ_CHECK(::mkfifo(name.c_str(), 0644) == 0);
                not_a_file = "not a regular file (a FIFO)";
                if (op & 0x10) {
                    // Holding both ends, full of playlist text: a read would never end.
                    fifo_writer = ::open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    FUZZ_CHECK(fifo_writer >= 0);
                    const std::string text = valid_playlist(in);
                    (void)!::write(fifo_writer, text.data(), text.size());
                }
                break;
            case 10:
            case 11:
                clear_name(name);
                FUZZ_CHECK(::symlink(op % 12 == 10 ? "/dev/zero" : "/dev/null", name.c_str()) == 0);
                not_a_file = "not a regular file (a character device)";
                break;
        }
        if (content) write_file(name, *content);

        const int reads = 1 + static_cast<int>(op >> 7);  // the same state read once or twice
        for (int r = 0; r < reads; ++r) {
            const PlaylistRead kept = reader.read(name.c_str());
            cuemark::PlaylistReader fresh_reader;
            check_same(kept, fresh_reader.read(name.c_str()));
            if (kept.outcome != PlaylistOutcome::read) {
                FUZZ_CHECK(!kept.error.empty());
                FUZZ_CHECK(kept.items.empty());
            }
            if (content) {
                // The file is readable here: its fate is its bytes', read the plain way.
                const bool utf8 = cuemark::utf8::find_invalid(*content) == std::string_view::npos;
                const json::ReadResult tree = json::read(*content);  // refuses what is not UTF-8
                const json::Array* array = cuemark::fuzz::array_of_objects(tree);
                const PlaylistOutcome expected = !utf8   ? PlaylistOutcome::not_available
                                                 : array ? PlaylistOutcome::read
                                                         : PlaylistOutcome::malformed;
                FUZZ_CHECK(kept.outcome == expected);
                if (array) {
                    FUZZ_CHECK(kept.text == *content);
                    cuemark::fuzz::check_items(kept.items, *array, kept.text);
                }
            } else if (op % 12 == 6 || op % 12 == 7) {
                FUZZ_CHECK(kept.outcome == PlaylistOutcome::not_available);
            } else if (not_a_file != nullptr) {
                FUZZ_CHECK(kept.outcome == PlaylistOutcome::not_available);
                FUZZ_CHECK(kept.error == not_a_file);
            }
            // The storage follows the file.
            struct stat info {};
            const std::size_t file_size = ::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                                              ? static_cast<std::size_t>(info.st_size)
                                              : 0;
            FUZZ_CHECK(reader.kept_bytes() <=
                       2 * (file_size + 1) + 2 * kept.items.size() * sizeof(cuemark::PlaylistItem) +
                           2 * cuemark::FILE_BYTES_KEPT);
        }
        if (fifo_writer >= 0) ::close(fifo_writer);
    }
    clear_name(name);
    return 0;
}
