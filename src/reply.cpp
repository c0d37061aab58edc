#include "reply.h"

#include <cmath>

namespace cuemark {

namespace {

// A deep copy of a member's value from its text in the playlist; null when there is none. The
// playlist reader has accepted the text already, so reading it again cannot fail.
json::Value member_value(std::string_view text) {
    if (text.empty()) return json::Value();
    return json::read(text).value;
}

}  // namespace

PositionReply build_position_reply(const PlaylistItem& item, const PlayPosition& position) {
    PositionReply reply;
    reply.emplace("path", member_value(item.path));
    reply.emplace("frames", member_value(item.frames));
    reply.emplace("index", json::Value(position.index));
    const double seek = static_cast<double>(position.seek);
    reply.emplace("seek", std::isfinite(seek) ? json::Value(seek) : json::Value());
    return reply;
}

PositionReply build_empty_reply() { return PositionReply(); }

std::string serialize_reply(const PositionReply& reply) {
    std::string text;
    text.reserve(128);  // a reply's usual size, grown once
    json::write_object(reply, text);
    return text;
}

std::string frame_ok_response(std::string_view body) {
    std::string response;
    response.reserve(OK_STATUS_LINE.size() + 60 + body.size());
    response.append(OK_STATUS_LINE).append("\r\nContent-Length: ");
    response.append(std::to_string(body.size())).append("\r\nConnection: close\r\n\r\n");
    response.append(body);
    return response;
}

}  // namespace cuemark
