#include "request_log.h"

namespace cuemark {

std::string_view write_log_line(std::string_view path, char* out) {
    std::size_t used = 0;
    out[used++] = '"';
    for (const char c : path) {
        if (c == '"' || c == '\\') out[used++] = '\\';
        out[used++] = c;
    }
    out[used++] = '"';
    out[used++] = '\n';
    return {out, used};
}

}  // namespace cuemark
