#include "sequence_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

namespace cuemark::testing {

namespace fs = std::filesystem;

namespace {

// The offset of the first byte that starts no well-formed UTF-8 sequence (overlong forms,
// surrogates and code points above U+10FFFF are ill-formed), or npos. The code points of the
// well-formed sequences before it go to `code_points` when given.
std::size_t first_invalid_utf8(std::string_view text,
                               std::vector<char32_t>* code_points = nullptr) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned lead = byte(at);
        std::size_t length;
        char32_t c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return at;
        }
        if (at + length > text.size()) return at;
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(at + k) & 0xC0) != 0x80) return at;
            c = c << 6 | (byte(at + k) & 0x3F);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            return at;
        }
        if (code_points != nullptr) code_points->push_back(c);
        at += length;
    }
    return std::string_view::npos;
}

bool unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::string member_text(const json::Object& item, const char* key) {
    const auto member = item.find(key);
    return member == item.end() ? "null" : json::to_text(member->second);
}

// Whole seconds and the nanosecond rest converted to single precision apart, the rest divided
// by 1e9 and the two added, each step in single precision.
float seek_of(std::int64_t offset_ms) {
    const std::int64_t seconds = offset_ms / 1000;
    const float whole = static_cast<float>(seconds);
    const float rest = static_cast<float>((offset_ms - seconds * 1000) * 1'000'000);
    return whole + rest / 1e9f;
}

// An item's length in milliseconds: integer frame counts only (the test writes none whose
// milliseconds leave the 64-bit range), 0 for every other value; nothing without "frames".
std::optional<std::int64_t> length_ms(const json::Object& item) {
    const auto frames = item.find("frames");
    if (frames == item.end()) return std::nullopt;
    if (const auto* u = std::get_if<std::uint64_t>(&frames->second.data)) {
        return *u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*u) * 20 : 0;
    }
    if (const auto* i = std::get_if<std::int64_t>(&frames->second.data)) return *i * 20;
    return 0;
}

}  // namespace

std::string description_of(const PlainRead& read) {
    return read.kind != nullptr ? std::string("not a regular file (") + read.kind + ")"
                                : std::strerror(read.error);
}

PlainRead read_plainly(const fs::path& name) {
    PlainRead result;
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        result.kind = S_ISFIFO(info.st_mode) ? "a FIFO" : "a character device";
        return result;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.bytes = std::move(bytes);
    return result;
}

IndexValue parse_index(std::string_view bytes) {
    std::vector<char32_t> code_points;
    if (const std::size_t bad = first_invalid_utf8(bytes, &code_points);
        bad != std::string_view::npos) {
        return {std::nullopt, "invalid UTF-8 at byte " + std::to_string(bad)};
    }
    std::size_t begin = 0, end = bytes.size(), first = 0, last = code_points.size();
    while (first < last && unicode_white_space(code_points[first])) {
        begin += utf8_length(code_points[first++]);
    }
    while (last > first && unicode_white_space(code_points[last - 1])) {
        end -= utf8_length(code_points[--last]);
    }
    std::size_t at = begin;
    if (at < end && bytes[at] == '+') ++at;
    if (at == end) return {std::nullopt, "no digits in the file"};
    std::uint64_t value = 0;
    for (; at < end; ++at) {
        if (bytes[at] < '0' || bytes[at] > '9') {
            return {std::nullopt, "invalid character at byte " + std::to_string(at) +
                                      " (only one optional '+' and the digits 0 to 9 may stand "
                                      "there)"};
        }
        const unsigned digit = static_cast<unsigned>(bytes[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return {std::nullopt, "the number is larger than 18446744073709551615"};
        }
        value = value * 10 + digit;
    }
    return {value, ""};
}

ModelPlaylist model_playlist(const PlainRead& read) {
    ModelPlaylist playlist;
    if (!read.bytes || first_invalid_utf8(*read.bytes) != std::string_view::npos) return playlist;
    playlist.state = ModelPlaylist::malformed;
    json::ReadResult tree = json::read(*read.bytes);
    auto* array = tree.has_value() ? std::get_if<json::Array>(&tree.value().data) : nullptr;
    if (array == nullptr) return playlist;
    for (json::Value& element : *array) {
        auto* object = std::get_if<json::Object>(&element.data);
        if (object == nullptr) {
            playlist.items.clear();
            return playlist;
        }
        playlist.items.push_back(std::move(*object));
    }
    playlist.state = ModelPlaylist::usable;
    return playlist;
}

std::string body_for(const json::Object& item, std::uint64_t index, float seek) {
    return "{\"frames\":" + member_text(item, "frames") + ",\"index\":" + std::to_string(index) +
           ",\"path\":" + member_text(item, "path") +
           ",\"seek\":" + json::to_text(json::Value(static_cast<double>(seek))) + "}";
}

Answer init_answer(const std::vector<json::Object>& items, std::int64_t time_of_day) {
    std::int64_t start = 0;
    std::size_t chosen = 0;
    std::int64_t chosen_start = 0;
    bool found = false;
    for (std::size_t k = 0; k < items.size() && !found; ++k) {
        const std::optional<std::int64_t> length = length_ms(items[k]);
        if (!length) {
            return {std::nullopt, std::nullopt,
                    "/init: no reply: playlist.json: item " + std::to_string(k) +
                        " has no \"frames\"\n"};
        }
        if (start + *length > time_of_day) {
            found = true;
            chosen = k;
            chosen_start = start;
        }
        start += *length;
    }
    if (items.empty()) {
        return {std::nullopt, std::nullopt,
                "/init: no reply: playlist.json: the playlist has no items\n"};
    }
    const float seek = found ? seek_of(time_of_day - chosen_start) : 0.0f;
    return {body_for(items[chosen], chosen, seek), (chosen + 1) % items.size(), ""};
}

std::string count_of(std::size_t n) {
    return n == 0 ? "no items" : std::to_string(n) + (n == 1 ? " item" : " items");
}

}  // namespace cuemark::testing
