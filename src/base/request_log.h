// The line the server logs for each request it accepts: the request path between double quotes,
// with a backslash before each '"' and '\', then a line feed.
#pragma once

#include <cstddef>
#include <string_view>

namespace cuemark {

// The most bytes the line of a path of `path_size` bytes can take.
constexpr std::size_t log_line_capacity(std::size_t path_size) { return 2 * path_size + 3; }

// Writes the line of `path` into `out`, which has room for log_line_capacity(path.size()) bytes,
// and returns it as a view of `out`. Allocates nothing.
std::string_view write_log_line(std::string_view path, char* out);

}  // namespace cuemark
