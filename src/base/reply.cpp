#include "reply.h"

#include <cmath>

namespace cuemark {

namespace {

// A deep copy of a member's value from its text in the playlist; null when there is none. A
// reader has accepted the text already, so reading it again cannot fail.
json::Value member_value(std::string_view text) {
    if (text.empty()) return json::Value();
    return json::read(text).value();
}

}  // namespace

PositionReply build_position_reply(std::string_view path, std::string_view frames,
                                   std::uint64_t index, float seek) {
    PositionReply reply;
    reply.emplace("path", member_value(path));
    reply.emplace("frames", member_value(frames));
    reply.emplace("index", json::Value(index));
    const double widened = static_cast<double>(seek);
    reply.emplace("seek", std::isfinite(widened) ? json::Value(widened) : json::Value());
    return reply;
}

PositionReply build_empty_reply() { return PositionReply(); }

std::string serialize_reply(const PositionReply& reply) {
    std::string text;
    text.reserve(128);  // a reply's usual size, grown once
    json::write_object(reply, text);
    return text;
}

std::string frame_ok_response(std::string_view body, std::optional<std::string_view> allow_origin) {
    constexpr std::string_view ALLOW_ORIGIN = "Access-Control-Allow-Origin: ";
    std::string response;
    response.reserve(OK_STATUS_LINE.size() + 60 + body.size() +
                     (allow_origin ? ALLOW_ORIGIN.size() + allow_origin->size() + 2 : 0));
    response.append(OK_STATUS_LINE).append("\r\nContent-Length: ");
    response.append(std::to_string(body.size())).append("\r\nConnection: close\r\n");
    if (allow_origin) response.append(ALLOW_ORIGIN).append(*allow_origin).append("\r\n");
    response.append("\r\n").append(body);
    return response;
}

}  // namespace cuemark
