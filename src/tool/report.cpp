#include "report.h"

#include <algorithm>
#include <cstdio>

#include "json.h"
#include "reader.h"
#include "reply.h"

namespace cuemark {

namespace {

constexpr std::int64_t MS_PER_HOUR = 3'600'000;
constexpr std::int64_t MS_PER_MINUTE = 60'000;
constexpr std::string_view ABSENT = "-";
constexpr std::string_view NEVER_CHOSEN = "never chosen";

std::string item_word(std::size_t index) { return "item " + std::to_string(index); }

// A member's value as a JSON value of its own, for the JSON rows.
json::Value member_value(std::string_view text) { return json::read(text).value(); }

// Integers keep to the two kinds the reader makes: unsigned for 0 and up, signed below.
json::Value integer_value(std::int64_t value) {
    if (value >= 0) return json::Value(static_cast<std::uint64_t>(value));
    return json::Value(value);
}

// Characters on a terminal, taken as the number of UTF-8 sequences.
std::size_t display_width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string where_in(std::string_view text, std::string_view value) {
    return json::line_and_column(text, static_cast<std::size_t>(value.data() - text.data()));
}

// The words for the kind of a "frames" value that item_duration_ms counted as 0 ms; empty for the
// integer 0 itself.
std::string_view zero_length_kind(const PlaylistItem& item) {
    switch (item.frames_kind) {
        case json::Kind::null: return "null";
        case json::Kind::boolean: return "a boolean";
        case json::Kind::unsigned_integer:
            return item.frames_integer == 0 ? "" : "an integer above 9223372036854775807";
        case json::Kind::signed_integer: return "";
        case json::Kind::floating: return "a double";
        case json::Kind::string: return "a string";
        case json::Kind::array: return "an array";
        case json::Kind::object: return "an object";
    }
    return "";
}

std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::error: return "error";
        case Severity::warning: return "warning";
        case Severity::note: return "note";
    }
    return "";
}

// Why "/init" never chooses an item of positive length whose span is known; `latest` is the
// earlier row that ends last (the first of them on a tie), if any.
std::string never_chosen_reason(const ScheduleRow& row, const ScheduleRow* latest) {
    if (*row.start >= MS_PER_DAY) {
        return "starts at " + format_time_of_day(*row.start) + ", at or after " +
               format_time_of_day(MS_PER_DAY) + ", so \"/init\" never chooses it";
    }
    if (*row.end <= 0) {
        return "ends at " + format_time_of_day(*row.end) +
               ", at or before 00:00:00.000, so \"/init\" never chooses it";
    }
    // An earlier item, carried later by the items between, runs past this one's end.
    std::string reason = "\"/init\" never chooses it";
    if (latest != nullptr) {
        reason += ": " + item_word(latest->index) + " runs until " +
                  format_time_of_day(*latest->end) + ", past its end at " +
                  format_time_of_day(*row.end);
    }
    return reason;
}

void add(std::vector<Finding>& findings, Severity severity, std::optional<std::size_t> item,
         std::string message) {
    findings.push_back(Finding{severity, item, std::move(message)});
}

}  // namespace

// A member's value for a terminal: scalars as written in the file, arrays and objects in the
// compact form the replies carry (a value written over several lines stays on one).
std::string value_text(std::string_view text) {
    if (text.empty()) return std::string(ABSENT);
    if (text.front() != '[' && text.front() != '{') return std::string(text);
    return json::to_text(json::read(text).value());
}

std::string format_time_of_day(std::int64_t ms) {
    const std::uint64_t magnitude =
        ms < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    char text[40];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu.%03llu", ms < 0 ? "-" : "",
                  static_cast<unsigned long long>(magnitude / MS_PER_HOUR),
                  static_cast<unsigned long long>(magnitude / MS_PER_MINUTE % 60),
                  static_cast<unsigned long long>(magnitude / 1000 % 60),
                  static_cast<unsigned long long>(magnitude % 1000));
    return text;
}

std::optional<std::int64_t> parse_time_of_day(std::string_view text) {
    auto digit = [&text](std::size_t at) -> std::optional<int> {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        return text[at] - '0';
    };
    auto two_digits = [&digit](std::size_t at, int limit) -> std::optional<int> {
        const std::optional<int> tens = digit(at), ones = digit(at + 1);
        if (!tens || !ones || *tens * 10 + *ones > limit) return std::nullopt;
        return *tens * 10 + *ones;
    };
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const std::optional<int> hours = two_digits(0, 23), minutes = two_digits(3, 59),
                             seconds = two_digits(6, 59);
    if (!hours || !minutes || !seconds) return std::nullopt;
    std::int64_t ms =
        *hours * MS_PER_HOUR + *minutes * MS_PER_MINUTE + *seconds * std::int64_t{1000};
    if (text.size() == 8) return ms;
    if (text[8] != '.' || text.size() == 9 || text.size() > 12) return std::nullopt;
    std::int64_t scale = 100;
    for (std::size_t at = 9; at < text.size(); ++at, scale /= 10) {
        const std::optional<int> d = digit(at);
        if (!d) return std::nullopt;
        ms += *d * scale;
    }
    return ms;
}

DayPlan plan_day(std::span<const PlaylistItem> items) {
    DayPlan plan;
    plan.rows.reserve(items.size());
    // The layout, up to the first item without "frames".
    std::vector<std::int64_t> changes{0};
    std::optional<std::int64_t> start = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        ScheduleRow& row = plan.rows.emplace_back();
        row.index = index;
        row.frames = items[index].frames;
        row.path = items[index].path;
        row.start = start;
        if (!start) continue;
        if (const std::optional<ItemSpan> span = span_from(*start, items[index])) {
            row.end = span->end;
            start = span->end;
            if (span->end >= 0 && span->end < MS_PER_DAY) changes.push_back(span->end);
        } else {
            plan.first_without_frames = index;
            start.reset();
        }
    }
    // The walk's answer depends on which ends lie at or before the time of day, so it can only
    // change where an end lies. Walking at each such time, in order, gives every answer of the day.
    std::sort(changes.begin(), changes.end());
    changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
    WalkCursor cursor;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const std::int64_t from = changes[k];
        const std::int64_t until = k + 1 < changes.size() ? changes[k + 1] : MS_PER_DAY;
        const WalkResult walk = resume_walk(items, cursor, from);
        if (!walk) {
            if (!plan.fails_from) plan.fails_from = from;
        } else if (cursor.index == items.size()) {
            if (!plan.falls_back_from) plan.falls_back_from = from;
        } else {
            std::optional<TimeRange>& chosen = plan.rows[walk->index].chosen;
            if (chosen) {
                chosen->until = until;
            } else {
                chosen = TimeRange{from, until};
            }
        }
    }
    return plan;
}

std::string schedule_table(const DayPlan& plan) {
    const std::vector<std::string> header{"index", "start", "end", "frames", "path", ""};
    std::vector<std::vector<std::string>> lines{header};
    for (const ScheduleRow& row : plan.rows) {
        lines.push_back({std::to_string(row.index),
                         row.start ? format_time_of_day(*row.start) : std::string(ABSENT),
                         row.end ? format_time_of_day(*row.end) : std::string(ABSENT),
                         value_text(row.frames), value_text(row.path),
                         row.chosen ? "" : std::string(NEVER_CHOSEN)});
    }
    // Numbers and times line up on the right, JSON text on the left.
    return aligned_table(lines, {true, true, true, false, false, false});
}

std::string aligned_table(const std::vector<std::vector<std::string>>& lines,
                          const std::vector<bool>& right) {
    std::vector<std::size_t> widths(right.size(), 0);
    for (const auto& cells : lines) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            widths[c] = std::max(widths[c], display_width(cells[c]));
        }
    }
    std::string out;
    for (const auto& cells : lines) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += "  ";
            const std::string padding(widths[c] - display_width(cells[c]), ' ');
            line += right[c] ? padding + cells[c] : cells[c] + padding;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + '\n';
    }
    return out;
}

std::string schedule_json(const DayPlan& plan) {
    auto time = [](const std::optional<std::int64_t>& ms) {
        return ms ? json::Value(format_time_of_day(*ms)) : json::Value();
    };
    auto count = [](const std::optional<std::int64_t>& ms) {
        return ms ? integer_value(*ms) : json::Value();
    };
    std::string out = "[";
    for (const ScheduleRow& row : plan.rows) {
        json::Object object;
        object.emplace("index", json::Value(static_cast<std::uint64_t>(row.index)));
        object.emplace("start", time(row.start));
        object.emplace("end", time(row.end));
        object.emplace("start_ms", count(row.start));
        object.emplace("end_ms", count(row.end));
        if (!row.frames.empty()) object.emplace("frames", member_value(row.frames));
        if (!row.path.empty()) object.emplace("path", member_value(row.path));
        object.emplace("chosen", json::Value(row.chosen.has_value()));
        out += row.index == 0 ? "\n" : ",\n";
        json::write_object(object, out);
    }
    out += plan.rows.empty() ? "]\n" : "\n]\n";
    return out;
}

std::string describe_unusable(const PlaylistRead& read) {
    switch (read.outcome) {
        case PlaylistOutcome::not_available:
            return "cannot be read: " + read.error +
                   "; the server answers {} to \"/init\" and \"/step\"";
        case PlaylistOutcome::malformed:
            return "malformed: " + read.error +
                   "; the server stops on the next \"/init\" or \"/step\"";
        case PlaylistOutcome::read: break;
    }
    return "";
}

std::vector<Finding> check_playlist(const PlaylistRead& read) {
    std::vector<Finding> findings;
    if (read.outcome != PlaylistOutcome::read) {
        add(findings, Severity::error, std::nullopt, describe_unusable(read));
        return findings;
    }
    const std::span<const PlaylistItem> items = read.items;
    if (items.empty()) {
        add(findings, Severity::error, std::nullopt,
            "the playlist has no items; \"/init\" and \"/step\" get no reply");
        return findings;
    }
    const std::string_view text = read.text;
    const DayPlan plan = plan_day(items);
    const ScheduleRow* latest = nullptr;  // of the rows so far, the one that ends last
    for (const ScheduleRow& row : plan.rows) {
        const PlaylistItem& item = items[row.index];
        const std::optional<std::int64_t> length = item_duration_ms(item);
        const std::string never = row.chosen ? "" : ", so \"/init\" never chooses it";
        if (!length) {
            if (row.index == plan.first_without_frames && plan.fails_from) {
                add(findings, Severity::error, row.index,
                    "no \"frames\"; \"/init\" fails from " + format_time_of_day(*plan.fails_from) +
                        " on");
            } else {
                add(findings, Severity::warning, row.index,
                    "no \"frames\"; \"/init\" never reaches it (\"/step\" hands it out with "
                    "\"frames\":null)");
            }
        } else if (*length == 0) {
            const std::string_view kind = zero_length_kind(item);
            const bool scalar =
                item.frames_kind != json::Kind::array && item.frames_kind != json::Kind::object;
            std::string message = "\"frames\" is ";
            if (kind.empty()) {
                message += std::string(item.frames) + ": zero length";
            } else {
                message += std::string(kind) + " (" +
                           (scalar ? std::string(item.frames) + " at " : "") +
                           where_in(text, item.frames) + "), which counts as 0 ms";
            }
            add(findings, Severity::warning, row.index, message + never);
        } else if (*length < 0) {
            add(findings, Severity::warning, row.index,
                "\"frames\" is " + std::string(item.frames) + ", a negative length (" +
                    format_time_of_day(*length) + ") that moves the items after it earlier" +
                    never);
        }
        if (item.path.empty()) {
            add(findings, Severity::warning, row.index,
                "no \"path\"; replies with this item carry \"path\":null");
        }
        if (!row.chosen && length && *length > 0) {
            if (row.end) {
                add(findings, Severity::warning, row.index, never_chosen_reason(row, latest));
            } else {
                add(findings, Severity::warning, row.index,
                    "\"/init\" never chooses it: the walk stops at " +
                        item_word(*plan.first_without_frames) + ", which has no \"frames\"");
            }
        }
        if (row.end && (latest == nullptr || *row.end > *latest->end)) latest = &row;
    }
    const std::string count = item_count(items.size());
    if (plan.first_without_frames) {
        add(findings, Severity::note, std::nullopt,
            "no total length (" + count + "): " + item_word(*plan.first_without_frames) +
                " has no \"frames\"");
    } else {
        const std::string total =
            "total length " + format_time_of_day(*plan.rows.back().end) + " (" + count + ")";
        if (plan.falls_back_from) {
            add(findings, Severity::warning, std::nullopt,
                total + "; from " + format_time_of_day(*plan.falls_back_from) +
                    " on \"/init\" falls back to item 0 from its start");
        } else {
            add(findings, Severity::note, std::nullopt,
                total + "; \"/init\" finds an item all day");
        }
    }
    return findings;
}

std::string format_finding(std::string_view name, const Finding& finding) {
    std::string line(name);
    line += ": ";
    if (finding.item) line += item_word(*finding.item) + ": ";
    line += severity_word(finding.severity);
    line += ": " + finding.message;
    return line;
}

InitAnswer init_answer_at(std::span<const PlaylistItem> items, std::int64_t time_of_day) {
    InitDecision decision = decide_init(items, time_of_day);
    if (!decision) return failure(std::move(decision).error());
    return InitReplyText{serialize_reply(decision->reply),
                         next_index(decision->position.index, items.size())};
}

}  // namespace cuemark
