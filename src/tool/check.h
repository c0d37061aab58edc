// What "cuemark-playlist check" finds in a playlist: what keeps the server from using the file at
// all, or each item's faults in item order and a note on the playlist's total length, and the
// line that shows each finding. Plain functions over a playlist already read with a
// PlaylistReader; the day they judge is the one of plan_day (schedule.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace cuemark {

enum class Severity { error, warning, note };

struct Finding {
    Severity severity = Severity::note;
    std::optional<std::size_t> item;  // the item the finding is about, if it is about one
    std::string message;
};

// What keeps the server from using the file at all, for a read that is not `read`: "cannot be
// read: <why>; ..." or "malformed: <what> at line L, column C; ...". `name` is the file's name.
std::string describe_unusable(const PlaylistRead& read, std::string_view name);

// The findings about the file `name` as a PlaylistReader read it: the file's own fault alone, or
// those of each item in item order and then one about the playlist's total length. Errors are
// what makes the server refuse a request or stop.
std::vector<Finding> check_playlist(const PlaylistRead& read, std::string_view name);

// "<name>: item <k>: <severity>: <message>", without "item <k>: " for the whole file.
std::string format_finding(std::string_view name, const Finding& finding);

}  // namespace cuemark
