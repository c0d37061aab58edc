// The HTTP/1.x request-head parser.
//
// It reads the request line and the header lines of one request head from a buffer and fills a
// ParsedRequest with views into that buffer: nothing is copied or allocated, so the views live
// only as long as the buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace cuemark::http {

struct Header {
    std::string_view name;
    std::string_view value;  // without the spaces and tabs around it
};

struct ParsedRequest {
    std::optional<std::string_view> method;
    // The request-target exactly as received; set as soon as the space after it is read.
    std::optional<std::string_view> path;
    std::optional<int> minor_version;  // 0 for HTTP/1.0, 1 for HTTP/1.1
    // The header lines accepted, in the order they came: the slots filled, from the first. Only
    // whole lines are there; a line cut off by the end of the input is not.
    std::span<const Header> headers;
};

enum class HeadStatus {
    complete,    // the empty line that ends the head was read
    incomplete,  // the input ended with every byte so far acceptable
    invalid,     // a byte broke the request-head syntax, or there were more headers than slots
};

// Parses the request head at the start of `input` into `request` and the header `slots`.
// Empty lines before the request line are skipped; lines end in CR LF or a bare LF. A header
// line beyond the number of slots makes the head invalid. Fields already read stay set when the
// head turns out incomplete or invalid.
HeadStatus parse_request_head(std::string_view input, ParsedRequest& request,
                              std::span<Header> slots);

}  // namespace cuemark::http
