// The reply of "/init" and "/step": its JSON object, its text and the HTTP 200 response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cuemark {

// The reply's JSON text, compact and in key order: either exactly the members "frames", "index",
// "path" and "seek", or no members at all (sent when the playlist file cannot be read). It owns
// its text.
struct PositionReply {
    std::string body = "{}";
};

inline constexpr std::string_view OK_STATUS_LINE = "HTTP/1.1 200 OK";

// The reply for an item and a place in it. `path` and `frames` are the JSON texts of the item's
// values, already checked by a reader (empty where the item has no such member, which gives null),
// written back as json::write_text writes them, with no tree between; "index" is an unsigned
// integer, "seek" widened to a double (null when it is not finite).
PositionReply build_position_reply(std::string_view path, std::string_view frames,
                                   std::uint64_t index, float seek);

// The reply without members.
PositionReply build_empty_reply();

// The compact JSON text of the reply, members in key order: its body, as long as the reply lives.
const std::string& serialize_reply(const PositionReply& reply);

// The status line, a Content-Length header (the body's size in bytes), "Connection: close" (the
// server never keeps a connection open, and says so), then with `allow_origin` the line
// "Access-Control-Allow-Origin: " and that origin, the empty line, the body.
std::string frame_ok_response(std::string_view body,
                              std::optional<std::string_view> allow_origin = std::nullopt);

}  // namespace cuemark
