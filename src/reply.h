// The reply of "/init" and "/step": its JSON object, its text and the HTTP 200 response.
#pragma once

#include <string>
#include <string_view>

#include "json.h"
#include "playlist/item.h"

namespace cuemark {

// Either exactly the members "frames", "index", "path" and "seek", or no members at all (sent
// when the playlist file cannot be read). It owns its values.
using PositionReply = json::Object;

inline constexpr std::string_view OK_STATUS_LINE = "HTTP/1.1 200 OK";

// "path" and "frames" copied from the item (null where it has none), "index" as an unsigned
// integer, "seek" widened to a double (null when it is not finite).
PositionReply build_position_reply(const PlaylistItem& item, const PlayPosition& position);

// The reply without members.
PositionReply build_empty_reply();

// The compact JSON text of the reply, members in key order.
std::string serialize_reply(const PositionReply& reply);

// The status line, a Content-Length header (the body's size in bytes), "Connection: close" (the
// server never keeps a connection open, and says so), the empty line, the body.
std::string frame_ok_response(std::string_view body);

}  // namespace cuemark
