// The model of the sequence test: what the server must make of the files as they are, from plain
// file reads, the tree reader and the writer of json.h, and the walk, the seek and the reply text
// of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace cuemark::testing {

// The whole file by open(2) and read(2), or the errno of the failing call. Only a regular file is
// read (stat first, links followed): of anything else but a directory, `kind` names what it is.
struct PlainRead {
    std::optional<std::string> bytes;
    int error = 0;
    const char* kind = nullptr;  // "a FIFO", "a character device"
};

// What the server says of a file it could not read or write.
std::string description_of(const PlainRead& read);

// The file `name` read that way.
PlainRead read_plainly(const std::filesystem::path& name);

// The stored index, or the detail of "Couldn't parse index data".
struct IndexValue {
    std::optional<std::uint64_t> value;
    std::string error;
};

// What the server makes of the text of index.txt.
IndexValue parse_index(std::string_view bytes);

// The playlist as the tree reader finds it.
struct ModelPlaylist {
    enum { unavailable, malformed, usable } state = unavailable;
    std::vector<json::Object> items;  // usable
};

// The playlist in `read`, as the tree reader finds it.
ModelPlaylist model_playlist(const PlainRead& read);

// The reply body for `item` at `index`, `seek` seconds into it.
std::string body_for(const json::Object& item, std::uint64_t index, float seek);

// What a route answers: the reply body and the index stored after it, or no reply and the line
// on standard error that says why.
struct Answer {
    std::optional<std::string> body;
    std::optional<std::uint64_t> stored;
    std::string error_line;
    bool operator==(const Answer&) const = default;
};

// What "/init" answers at `time_of_day` (milliseconds since local midnight).
Answer init_answer(const std::vector<json::Object>& items, std::int64_t time_of_day);

// "no items", "1 item", "<n> items".
std::string count_of(std::size_t n);

}  // namespace cuemark::testing
