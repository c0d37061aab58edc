// What cuemark-playlist tells an operator about a playlist: the findings of a check, the day as
// "/init" lays it out, and the reply "/init" gives at a chosen time of day. Plain functions over a
// playlist already read with a PlaylistReader; nothing here reads a file or the clock. Every time
// and choice comes from the walk in position.h, every reply from reply.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "position.h"
#include "result.h"

namespace cuemark {

// "HH:MM:SS.mmm" for milliseconds from midnight. Past the end of the day the hours go on
// ("25:00:00.000"); before midnight a '-' leads ("-00:10:00.000").
std::string format_time_of_day(std::int64_t ms);

// The milliseconds of "HH:MM:SS" or "HH:MM:SS.f" with one to three digits f (".5" is 500 ms),
// from 00:00:00 to 23:59:59.999. Nothing for any other text.
std::optional<std::int64_t> parse_time_of_day(std::string_view text);

// A stretch of the day, [from, until) in milliseconds.
struct TimeRange {
    std::int64_t from = 0;
    std::int64_t until = 0;
};

// One item of the day as "/init" lays it out.
struct ScheduleRow {
    std::size_t index = 0;
    std::optional<std::int64_t> start;  // nothing past the first item without "frames"
    std::optional<std::int64_t> end;    // nothing from the first item without "frames" on
    std::string_view frames;            // the value's text in the file; empty when absent
    std::string_view path;              // the same for "path"
    std::optional<TimeRange> chosen;    // the times of day at which "/init" chooses it, if any
};

struct DayPlan {
    std::vector<ScheduleRow> rows;
    std::optional<std::size_t> first_without_frames;  // the item where the layout stops
    std::optional<std::int64_t> fails_from;       // "/init" fails on that item from this time on
    std::optional<std::int64_t> falls_back_from;  // past every item: item 0 from its start
};

// The day for `items` (which view into their playlist, as do the rows), from the walk of
// position.h run at each time of day where its answer can change.
DayPlan plan_day(std::span<const PlaylistItem> items);

// A member's value from its text in the file, as the schedule shows it: scalars as written,
// arrays and objects in the compact form the replies carry, "-" when absent.
std::string value_text(std::string_view text);

// `lines` (a header and the rows, each a cell per column) as columns two spaces apart, each as
// wide as its widest cell in characters; a column whose `right` is true lines up on the right.
// Trailing spaces are dropped.
std::string aligned_table(const std::vector<std::vector<std::string>>& lines,
                          const std::vector<bool>& right);

// The rows as a table for a terminal: a header line, then one line per item with start and end
// (or "-" where the layout has stopped), "frames" and "path" as JSON text (or "-" when absent)
// and "never chosen" on the items that "/init" never chooses.
std::string schedule_table(const DayPlan& plan);

// The rows as a JSON array of objects, one to a line, for scripts.
std::string schedule_json(const DayPlan& plan);

enum class Severity { error, warning, note };

struct Finding {
    Severity severity = Severity::note;
    std::optional<std::size_t> item;  // the item the finding is about, if it is about one
    std::string message;
};

// What keeps the server from using the file at all, for a read that is not `read`: "cannot be
// read: <why>; ..." or "malformed: <what> at line L, column C; ...".
std::string describe_unusable(const PlaylistRead& read);

// The findings about a file as a PlaylistReader read it: the file's own fault alone, or those of
// each item in item order and then one about the playlist's total length. Errors are what makes
// the server refuse a request or stop.
std::vector<Finding> check_playlist(const PlaylistRead& read);

// "<name>: item <k>: <severity>: <message>", without "item <k>: " for the whole file.
std::string format_finding(std::string_view name, const Finding& finding);

// What "/init" does at `time_of_day` with `items`: the reply body and the index it stores, or
// why it gets no reply.
struct InitReplyText {
    std::string body;
    std::uint64_t stored_index = 0;
};
using InitAnswer = Result<InitReplyText, std::string>;
InitAnswer init_answer_at(std::span<const PlaylistItem> items, std::int64_t time_of_day);

}  // namespace cuemark
