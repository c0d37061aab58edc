#include "server_text.h"

namespace cuemark::testing {

std::string ok_head(std::string_view body, const std::optional<std::string>& origin) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" +
           (origin ? "Access-Control-Allow-Origin: " + *origin + "\r\n" : "") + "\r\n";
}

std::string ok_response(std::string_view body, const std::optional<std::string>& origin) {
    return ok_head(body, origin) + std::string(body);
}

}  // namespace cuemark::testing
