#include "day_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "json.h"
#include "position.h"
#include "utf8.h"

namespace cuemark {

namespace {

// One pixel a minute: the day is 1440 pixels wide.
constexpr double MS_PER_PIXEL = 60'000.0;
constexpr int PLOT_LEFT = 48;
constexpr int PLOT_WIDTH = 1440;
constexpr int WIDTH = PLOT_LEFT + PLOT_WIDTH + 48;
constexpr int HEIGHT = 356;

struct LaneBox {
    int top;
    int height;
    const char* caption;
};
constexpr LaneBox ANSWERS{72, 50, "What \"/init\" answers"};
constexpr LaneBox NEVER_CHOSEN{146, 30, "Items \"/init\" never chooses"};
constexpr LaneBox NEGATIVE{200, 20, "Negative lengths, from the end back to the start"};
constexpr int MARKER_TOP = 50;
constexpr int AXIS_Y = 232;
constexpr int LEGEND_TOP = 276;
constexpr int LEGEND_ROW = 22;
constexpr int LEGEND_COLUMN = 500;
constexpr int SAMPLE_WIDTH = 24;
constexpr int SAMPLE_HEIGHT = 14;

// Beyond this many marks in a lane (items that overlap a lot), marks are pooled by the pixel
// column they start in, which keeps the picture's size bounded whatever the playlist.
constexpr std::size_t MAX_MARKS_PER_LANE = std::size_t{4} * PLOT_WIDTH;
// Long paths are cut in tooltips; index runs beyond this many are counted, not listed.
constexpr std::size_t MAX_TOOLTIP_CHARACTERS = 200;
constexpr std::size_t MAX_LISTED_RUNS = 8;
// The labels' font size in pixels, and the widths of the printable ASCII characters (from the
// space on) in thousandths of that size, as DejaVu Sans (the sans-serif font of most Linux
// systems, and among the wider ones) sets them; any other character counts as a full size wide.
constexpr double LABEL_FONT_SIZE = 11.0;
constexpr int ASCII_WIDTHS[95] = {
    318,  401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,  // ' ' to /
    636,  636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,  // 0 to ?
    1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,  // @ to O
    603,  787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,  // P to _
    500,  613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,  // ` to o
    635,  635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838,       // p to ~
};

const char* colour_of(PictureKind kind) {
    switch (kind) {
        case PictureKind::chosen: return "#2b6cb0";
        case PictureKind::falls_back: return "#9bd49b";
        case PictureKind::without_frames: return "#8b0000";
        case PictureKind::never_chosen: return "#9a9a9a";
        case PictureKind::zero_length: return "#e08a00";
        case PictureKind::negative_length: return "#8e44ad";
        case PictureKind::marker: return "#e000e0";
    }
    return "#000000";
}

const char* label_colour_of(PictureKind kind) {
    switch (kind) {
        case PictureKind::chosen:
        case PictureKind::without_frames:
        case PictureKind::negative_length: return "#ffffff";
        case PictureKind::falls_back:
        case PictureKind::never_chosen:
        case PictureKind::zero_length:
        case PictureKind::marker: return "#000000";
    }
    return "#000000";
}

const char* legend_text_of(PictureKind kind) {
    switch (kind) {
        case PictureKind::chosen: return "chosen by \"/init\", where it chooses it";
        case PictureKind::falls_back:
            return "past the end: \"/init\" answers item 0 from its start";
        case PictureKind::without_frames:
            return "no \"frames\": the item, and where \"/init\" gets no reply";
        case PictureKind::never_chosen: return "never chosen (hidden, or outside the day)";
        case PictureKind::zero_length: return "zero length";
        case PictureKind::negative_length: return "negative length";
        case PictureKind::marker: return "the time given with --at, and the reply then";
    }
    return "";
}

constexpr PictureKind LEGEND_ORDER[] = {
    PictureKind::chosen,       PictureKind::falls_back,  PictureKind::without_frames,
    PictureKind::never_chosen, PictureKind::zero_length, PictureKind::negative_length,
    PictureKind::marker,
};

const LaneBox& box_of(PictureLane lane) {
    switch (lane) {
        case PictureLane::answers: return ANSWERS;
        case PictureLane::never_chosen: return NEVER_CHOSEN;
        case PictureLane::negative_lengths: return NEGATIVE;
    }
    return ANSWERS;
}

std::string number(double value) {
    char text[32];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    std::string_view out(text, static_cast<std::size_t>(end - text));
    // "12.50" as "12.5", "12.00" as "12".
    while (out.ends_with('0')) out.remove_suffix(1);
    if (out.ends_with('.')) out.remove_suffix(1);
    return std::string(out);
}

double pixels_of(std::int64_t ms) { return static_cast<double>(ms) / MS_PER_PIXEL; }

// The first `limit` characters (UTF-8 sequences) of `text`, with "…" when cut.
std::string cut(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (characters == limit) return std::string(text.substr(0, at)) + "\u2026";
        ++characters;
    }
    return std::string(text);
}

struct IndexRun {
    std::size_t first = 0;
    std::size_t last = 0;
};

// What one element of the picture stands for: one item, several items narrower than a pixel,
// or a stretch of the day that belongs to no single bar.
struct Mark {
    PictureKind kind = PictureKind::chosen;
    int margin = 0;              // -1 before midnight, 1 from 24:00 on, 0 within the day
    bool narrow = false;         // under a pixel wide, a point in time, or beside the axis
    double from = 0, until = 0;  // pixels from midnight, within the day
    std::int64_t from_ms = 0, until_ms = 0;
    std::vector<IndexRun> runs;  // the items it stands for, in order
    std::size_t count = 0;
    const ScheduleRow* row = nullptr;  // when it stands for one item
    std::string tooltip;               // for a stretch of the day
    std::string label;                 // the same
};

using Lane = std::vector<Mark>;

void add_index(Mark& mark, std::size_t index) {
    if (!mark.runs.empty() && mark.runs.back().last + 1 == index) {
        mark.runs.back().last = index;
    } else {
        mark.runs.push_back(IndexRun{index, index});
    }
    ++mark.count;
}

// Puts `row`, standing over [from_ms, until_ms) (a point when they are equal), in `lane`: as a
// mark of its own, or into the lane's last mark when both are narrow, of one kind, and together
// no wider than a pixel.
void place(Lane& lane, PictureKind kind, const ScheduleRow& row, std::int64_t from_ms,
           std::int64_t until_ms) {
    Mark mark;
    mark.kind = kind;
    mark.from_ms = from_ms;
    mark.until_ms = until_ms;
    const bool point = from_ms == until_ms;
    if (point ? from_ms < 0 : until_ms <= 0) {
        mark.margin = -1;
    } else if (from_ms >= MS_PER_DAY) {
        mark.margin = 1;
    }
    mark.from = pixels_of(std::clamp<std::int64_t>(from_ms, 0, MS_PER_DAY));
    mark.until = pixels_of(std::clamp<std::int64_t>(until_ms, 0, MS_PER_DAY));
    mark.narrow = mark.margin != 0 || point || mark.until - mark.from < 1.0;
    if (mark.narrow && !lane.empty()) {
        Mark& last = lane.back();
        if (last.narrow && last.kind == kind && last.margin == mark.margin &&
            (mark.margin != 0 ||
             std::max(last.until, mark.until) - std::min(last.from, mark.from) <= 1.0)) {
            last.from = std::min(last.from, mark.from);
            last.until = std::max(last.until, mark.until);
            last.from_ms = std::min(last.from_ms, from_ms);
            last.until_ms = std::max(last.until_ms, until_ms);
            last.row = nullptr;
            add_index(last, row.index);
            return;
        }
    }
    mark.row = &row;
    add_index(mark, row.index);
    lane.push_back(std::move(mark));
}

// The lane with its marks pooled by kind, side of the axis and the pixel column they start in.
// The marks of a lane stand for items in increasing order, so the pooled runs stay in order.
Lane pool_by_column(Lane lane) {
    std::map<std::tuple<int, int, int>, Mark> pools;
    Lane stretches;  // of the day, not of items: kept as they are
    for (Mark& mark : lane) {
        if (mark.count == 0) {
            stretches.push_back(std::move(mark));
            continue;
        }
        const auto key = std::make_tuple(static_cast<int>(mark.kind), mark.margin,
                                         static_cast<int>(std::floor(mark.from)));
        auto [at, fresh] = pools.try_emplace(key, mark);
        if (fresh) continue;
        Mark& pool = at->second;
        pool.narrow = true;
        pool.row = nullptr;
        pool.from = std::min(pool.from, mark.from);
        pool.until = std::max(pool.until, mark.until);
        pool.from_ms = std::min(pool.from_ms, mark.from_ms);
        pool.until_ms = std::max(pool.until_ms, mark.until_ms);
        for (const IndexRun& run : mark.runs) {
            if (pool.runs.back().last + 1 == run.first) {
                pool.runs.back().last = run.last;
            } else {
                pool.runs.push_back(run);
            }
        }
        pool.count += mark.count;
    }
    Lane pooled;
    for (auto& [key, mark] : pools) pooled.push_back(std::move(mark));
    for (Mark& mark : stretches) pooled.push_back(std::move(mark));
    return pooled;
}

std::string runs_text(const std::vector<IndexRun>& runs) {
    std::string text;
    for (std::size_t k = 0; k < runs.size() && k < MAX_LISTED_RUNS; ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(runs[k].first);
        if (runs[k].last != runs[k].first) {
            text += (runs[k].last == runs[k].first + 1 ? ", " : "\u2013") +
                    std::to_string(runs[k].last);
        }
    }
    if (runs.size() > MAX_LISTED_RUNS) {
        text += " and " + std::to_string(runs.size() - MAX_LISTED_RUNS) + " more runs";
    }
    return text;
}

std::string where_text(const Mark& mark) {
    if (mark.margin < 0) return "before midnight";
    if (mark.margin > 0) return "from " + format_time_of_day(MS_PER_DAY) + " on";
    return "from " + format_time_of_day(mark.from_ms) + " to " + format_time_of_day(mark.until_ms);
}

std::string item_tooltip(const Mark& mark, const DayPlan& plan) {
    const ScheduleRow& row = *mark.row;
    std::string text = "item " + std::to_string(row.index) + ", " +
                       cut(value_text(row.path), MAX_TOOLTIP_CHARACTERS) + ": ";
    const std::string frames = "\"frames\" " + cut(value_text(row.frames), MAX_TOOLTIP_CHARACTERS);
    switch (mark.kind) {
        case PictureKind::chosen:
            return text + format_time_of_day(*row.start) + " to " + format_time_of_day(*row.end) +
                   ", " + frames + "; \"/init\" chooses it from " +
                   format_time_of_day(row.chosen->from) + " to " +
                   format_time_of_day(row.chosen->until);
        case PictureKind::never_chosen:
            return text + format_time_of_day(*row.start) + " to " + format_time_of_day(*row.end) +
                   ", " + frames + "; \"/init\" never chooses it";
        case PictureKind::zero_length:
            return text + "zero length at " + format_time_of_day(*row.start) + ", " + frames +
                   "; \"/init\" never chooses it";
        case PictureKind::negative_length:
            return text + "from " + format_time_of_day(*row.start) + " back to " +
                   format_time_of_day(*row.end) + ", " + frames +
                   ", a negative length; \"/init\" never chooses it";
        case PictureKind::without_frames: {
            text += "starts at " + format_time_of_day(*row.start) + " and has no \"frames\"; ";
            text += plan.fails_from
                        ? "\"/init\" fails from " + format_time_of_day(*plan.fails_from) + " on"
                        : std::string("\"/init\" never reaches it");
            const std::size_t after = plan.rows.size() - row.index - 1;
            if (after == 1) text += "; the item after it has no place in the day";
            if (after > 1) {
                text +=
                    "; the " + std::to_string(after) + " items after it have no place in the day";
            }
            return text;
        }
        case PictureKind::falls_back:
        case PictureKind::marker: break;
    }
    return text;
}

std::string group_tooltip(const Mark& mark) {
    std::string kind;
    switch (mark.kind) {
        case PictureKind::chosen: kind = "chosen by \"/init\""; break;
        case PictureKind::never_chosen: kind = "never chosen"; break;
        case PictureKind::zero_length: kind = "of zero length"; break;
        case PictureKind::negative_length: kind = "of negative length"; break;
        case PictureKind::without_frames:
        case PictureKind::falls_back:
        case PictureKind::marker: break;
    }
    return std::to_string(mark.count) + " items " + kind + " " + where_text(mark) + ": items " +
           runs_text(mark.runs);
}

// The width in pixels of `text` in the labels' font, by the table above.
double label_width(std::string_view text) {
    double thousandths = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // inside a character
        thousandths += byte >= 0x20 && byte < 0x7F ? ASCII_WIDTHS[byte - 0x20] : 1000;
    }
    return thousandths * LABEL_FONT_SIZE / 1000.0;
}

// `text` when it fits in `room` pixels, else as many of its first characters as fit with "…"
// after them, or nothing when fewer than two would show.
std::string fit_head(std::string_view text, double room) {
    if (label_width(text) <= room) return std::string(text);
    const double left = room - label_width("\u2026");
    std::size_t characters = 0, end = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (label_width(text.substr(0, at)) > left) break;
        end = at;
        ++characters;
    }
    // `characters` counts the prefixes that fit, the empty one included.
    if (characters < 3) return "";
    return std::string(text.substr(0, end)) + "\u2026";
}

// What the label of an item shows of its path: for a string, the file name without its folders
// (what tells items apart, where the folders are often the same); any other value as JSON text.
std::string label_name(std::string_view path) {
    if (path.empty() || path.front() != '"') return value_text(path);
    const json::Value value = json::read(path).value;
    std::string_view name = std::get<std::string>(value.data);
    while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    if (const std::size_t slash = name.rfind('/');
        slash != std::string_view::npos && slash + 1 < name.size()) {
        name.remove_prefix(slash + 1);
    }
    return std::string(name);
}

// The label lines of an item's bar `width` pixels wide: its index and as much of its file name as
// fits, on one line or on `lines` lines; nothing where even the index does not fit.
std::vector<std::string> item_label(const ScheduleRow& row, double width, int lines) {
    const double room = width - 6.0;
    const std::string index = std::to_string(row.index);
    if (label_width(index) > room) return {};
    const std::string name = label_name(row.path);
    if (lines > 1) {
        std::vector<std::string> label{index};
        if (std::string head = fit_head(name, room); !head.empty()) label.push_back(head);
        return label;
    }
    const std::string head = fit_head(name, room - label_width(index + " "));
    return {head.empty() ? index : index + " " + head};
}

void append_rect(std::string& out, double x, double y, double width, double height,
                 const char* fill) {
    out += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
           "\" height=\"" + number(height) + "\" fill=\"" + fill + "\"/>";
}

void append_text(std::string& out, double x, double y, std::string_view text,
                 std::string_view attributes = "") {
    out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"";
    if (!attributes.empty()) out += " " + std::string(attributes);
    out += ">" + escape_xml(text) + "</text>";
}

void append_mark(std::string& out, const Mark& mark, const LaneBox& box, const DayPlan& plan) {
    const std::string tooltip = !mark.tooltip.empty() ? mark.tooltip
                                : mark.row != nullptr ? item_tooltip(mark, plan)
                                                      : group_tooltip(mark);
    out += "<g><title>" + escape_xml(tooltip) + "</title>";
    const char* fill = colour_of(mark.kind);
    double x = PLOT_LEFT + mark.from;
    double width = mark.until - mark.from;
    if (mark.margin != 0) {
        x = mark.margin < 0 ? PLOT_LEFT - 10 : PLOT_LEFT + PLOT_WIDTH + 4;
        width = 6;
    } else if (mark.from == mark.until) {
        // A point in time: a tick three pixels wide around it.
        x -= 1.5;
        width = 3;
    } else if (width < 1.0) {
        width = 1.0;
    } else if (mark.kind == PictureKind::chosen && mark.row != nullptr && width >= 3.0) {
        width -= 1.0;  // a gap between neighbours
    }
    append_rect(out, x, box.top, width, box.height, fill);
    std::vector<std::string> label;
    if (!mark.label.empty()) {
        label.push_back(fit_head(mark.label, width - 6.0));
    } else if (mark.row != nullptr && !mark.narrow) {
        label = item_label(*mark.row, width, box.height >= 40 ? 2 : 1);
    }
    const double line_height = 15;
    double y =
        box.top + box.height / 2.0 + 4 - (static_cast<double>(label.size()) - 1) * line_height / 2;
    const std::string text_fill = std::string("fill=\"") + label_colour_of(mark.kind) + "\"";
    for (const std::string& line : label) {
        append_text(out, x + 3, y, line, text_fill);
        y += line_height;
    }
    out += "</g>\n";
}

void append_lane(std::string& out, const Lane& lane, const LaneBox& box, const DayPlan& plan) {
    append_text(out, PLOT_LEFT, box.top - 6, box.caption, "font-weight=\"bold\"");
    append_rect(out, PLOT_LEFT, box.top, PLOT_WIDTH, box.height, "#f3f3f3");
    out += "\n";
    const Lane pooled = lane.size() > MAX_MARKS_PER_LANE ? pool_by_column(lane) : Lane();
    for (const Mark& mark : pooled.empty() ? lane : pooled) append_mark(out, mark, box, plan);
}

void append_axis(std::string& out) {
    const std::string y = std::to_string(AXIS_Y);
    out += "<g stroke=\"#000000\" stroke-width=\"1\">";
    out += "<line x1=\"" + std::to_string(PLOT_LEFT) + "\" y1=\"" + y + "\" x2=\"" +
           std::to_string(PLOT_LEFT + PLOT_WIDTH) + "\" y2=\"" + y + "\"/>";
    for (int hour = 0; hour <= 24; ++hour) {
        const std::string x = std::to_string(PLOT_LEFT + hour * PLOT_WIDTH / 24);
        out += "<line x1=\"" + x + "\" y1=\"" + y + "\" x2=\"" + x + "\" y2=\"" +
               std::to_string(AXIS_Y + 6) + "\"/>";
    }
    out += "</g>\n";
    for (int hour = 0; hour <= 24; ++hour) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d:00", hour);
        const int x = PLOT_LEFT + hour * PLOT_WIDTH / 24;
        append_text(out, x, AXIS_Y + 20, text, "text-anchor=\"middle\"");
    }
    // Where the day begins and ends, through the lanes.
    for (const int x : {PLOT_LEFT, PLOT_LEFT + PLOT_WIDTH}) {
        out += "<line x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(ANSWERS.top) +
               "\" x2=\"" + std::to_string(x) + "\" y2=\"" + y +
               "\" stroke=\"#555555\" stroke-dasharray=\"2,2\"/>";
    }
    out += "\n";
}

void append_legend(std::string& out) {
    for (const PictureKind kind : LEGEND_ORDER) {
        const PicturePoint sample = legend_sample(kind);
        const bool thin = kind == PictureKind::zero_length || kind == PictureKind::marker;
        const double width = thin ? 4 : SAMPLE_WIDTH;
        append_rect(out, sample.x - width / 2.0, sample.y - SAMPLE_HEIGHT / 2.0, width,
                    SAMPLE_HEIGHT, colour_of(kind));
        append_text(out, sample.x + SAMPLE_WIDTH / 2.0 + 8, sample.y + 4, legend_text_of(kind));
        out += "\n";
    }
    append_text(out, PLOT_LEFT, LEGEND_TOP + 3 * LEGEND_ROW + 4,
                "Marks beside the axis stand for items before midnight (left) and from 24:00 on "
                "(right). A mark about a pixel wide may stand for several items: its tooltip "
                "names them.",
                "fill=\"#444444\"");
    out += "\n";
}

void append_marker(std::string& out, const DayMarker& marker) {
    const double x = PLOT_LEFT + pixels_of(marker.time_of_day);
    const std::string when = format_time_of_day(marker.time_of_day);
    const std::string reply = marker.answer.body
                                  ? "\"/init\" answers " + *marker.answer.body +
                                        "; index.txt would hold " +
                                        std::to_string(marker.answer.stored_index)
                                  : "\"/init\" gets no reply: " + marker.answer.refusal;
    out += "<g><title>" + escape_xml("at " + when + " " + cut(reply, 4 * MAX_TOOLTIP_CHARACTERS)) +
           "</title>";
    out += "<line x1=\"" + number(x) + "\" y1=\"" + std::to_string(MARKER_TOP) + "\" x2=\"" +
           number(x) + "\" y2=\"" + std::to_string(NEGATIVE.top + NEGATIVE.height + 4) +
           "\" stroke=\"" + colour_of(PictureKind::marker) + "\" stroke-width=\"3\"/>";
    append_text(out, PLOT_LEFT, MARKER_TOP - 6, "At " + when + " " + cut(reply, 190),
                std::string("fill=\"") + colour_of(PictureKind::marker) + "\"");
    out += "</g>\n";
}

}  // namespace

PicturePoint picture_point(PictureLane lane, std::int64_t time_of_day) {
    const LaneBox& box = box_of(lane);
    const auto column = static_cast<int>(std::floor(pixels_of(time_of_day)));
    return PicturePoint{PLOT_LEFT + std::clamp(column, 0, PLOT_WIDTH - 1),
                        box.top + box.height / 2};
}

PicturePoint legend_sample(PictureKind kind) {
    const auto at =
        static_cast<int>(std::find(std::begin(LEGEND_ORDER), std::end(LEGEND_ORDER), kind) -
                         std::begin(LEGEND_ORDER));
    return PicturePoint{PLOT_LEFT + (at % 3) * LEGEND_COLUMN + SAMPLE_WIDTH / 2,
                        LEGEND_TOP + (at / 3) * LEGEND_ROW - SAMPLE_HEIGHT / 2};
}

std::string escape_xml(std::string_view text) {
    static constexpr std::string_view REPLACEMENT = "\uFFFD";
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // A well-formed stretch, character by character; then the byte that starts none, replaced.
        const std::size_t bad = utf8::find_invalid(text.substr(at));
        const std::string_view good = text.substr(at, bad);
        for (std::size_t k = 0; k < good.size();) {
            const std::size_t start = k;
            const char32_t c = utf8::decode(good, k);
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                case '\t': out += "&#9;"; break;
                case '\n': out += "&#10;"; break;
                case '\r': out += "&#13;"; break;
                default:
                    if (c < 0x20) {
                        out += REPLACEMENT;
                    } else if (c == 0xFFFE || c == 0xFFFF) {  // not allowed in XML: each byte
                        for (std::size_t n = start; n < k; ++n) out += REPLACEMENT;
                    } else {
                        out.append(good.substr(start, k - start));
                    }
            }
        }
        at += good.size();
        if (at < text.size()) {
            out += REPLACEMENT;
            ++at;
        }
    }
    return out;
}

std::string day_picture_svg(const DayPlan& plan, const std::optional<DayMarker>& marker) {
    Lane answers, never_chosen, negative;
    for (const ScheduleRow& row : plan.rows) {
        if (!row.start) continue;  // past the item without "frames": no place in the day
        if (!row.end) {
            place(never_chosen, PictureKind::without_frames, row, *row.start, *row.start);
        } else if (row.chosen) {
            place(answers, PictureKind::chosen, row, row.chosen->from, row.chosen->until);
        } else if (*row.end == *row.start) {
            place(never_chosen, PictureKind::zero_length, row, *row.start, *row.end);
        } else if (*row.end < *row.start) {
            place(negative, PictureKind::negative_length, row, *row.end, *row.start);
        } else {
            place(never_chosen, PictureKind::never_chosen, row, *row.start, *row.end);
        }
    }
    // Where no item is chosen: the rest of the day, after the playlist or from the item without
    // "frames" on (the walk reaches either only once every earlier item lies behind it).
    auto stretch = [&answers](PictureKind kind, std::int64_t from, std::string tooltip,
                              std::string label) {
        Mark mark;
        mark.kind = kind;
        mark.from = pixels_of(from);
        mark.until = PLOT_WIDTH;
        mark.tooltip = std::move(tooltip);
        mark.label = std::move(label);
        answers.push_back(std::move(mark));
    };
    const std::string rest_of_day = [&plan] {
        const std::optional<std::int64_t> from =
            plan.falls_back_from ? plan.falls_back_from : plan.fails_from;
        return from ? "from " + format_time_of_day(*from) + " to " + format_time_of_day(MS_PER_DAY)
                    : std::string();
    }();
    if (plan.rows.empty()) {
        stretch(PictureKind::without_frames, 0,
                "the playlist has no items: \"/init\" gets no reply all day",
                "no items: \"/init\" gets no reply");
    } else if (plan.falls_back_from) {
        stretch(PictureKind::falls_back, *plan.falls_back_from,
                rest_of_day + " the playlist has ended: \"/init\" answers item 0 from its start",
                "item 0 from its start");
    } else if (plan.fails_from && plan.first_without_frames) {
        const std::string item = "item " + std::to_string(*plan.first_without_frames);
        stretch(PictureKind::without_frames, *plan.fails_from,
                rest_of_day + " \"/init\" gets no reply: " + item + " has no \"frames\"",
                "no reply: " + item + " has no \"frames\"");
    }

    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(WIDTH) +
           "\" height=\"" + std::to_string(HEIGHT) + "\" viewBox=\"0 0 " + std::to_string(WIDTH) +
           " " + std::to_string(HEIGHT) + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    // An empty playlist's picture has always said "0 items" here.
    const std::string count = plan.rows.empty() ? "0 items" : item_count(plan.rows.size());
    out += "<title>" + escape_xml("The day as \"/init\" lays out " + count) + "</title>\n";
    append_rect(out, 0, 0, WIDTH, HEIGHT, "#ffffff");
    out += "\n";
    append_text(out, PLOT_LEFT, 22,
                "The day as \"/init\" lays out " + count + " from local midnight",
                "font-size=\"14\" font-weight=\"bold\"");
    out += "\n";
    append_lane(out, answers, ANSWERS, plan);
    append_lane(out, never_chosen, NEVER_CHOSEN, plan);
    append_lane(out, negative, NEGATIVE, plan);
    append_axis(out);
    append_legend(out);
    if (marker) append_marker(out, *marker);
    out += "</svg>\n";
    return out;
}

}  // namespace cuemark
