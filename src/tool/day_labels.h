// The words of the picture of the day (day_picture.h): each mark's tooltip (the item it stands
// for with its times, "frames" and "path", or the items of a shared mark as runs of indexes) and
// the labels on the bars, fitted to their width in the labels' font. Pure functions; the text
// they return is not yet escaped for XML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "day_marks.h"
#include "schedule.h"

namespace cuemark::picture {

// Long paths are cut in tooltips.
inline constexpr std::size_t MAX_TOOLTIP_CHARACTERS = 200;

// The first `limit` characters (UTF-8 sequences) of `text`, with "…" when cut.
std::string cut(std::string_view text, std::size_t limit);

// The tooltip of a mark that stands for one item (`mark.row`), with what `plan` says of the day.
std::string item_tooltip(const Mark& mark, const DayPlan& plan);

// The tooltip of a mark that stands for several items: how many, of which kind, where, and which.
std::string group_tooltip(const Mark& mark);

// `text` when it fits in `room` pixels, else as many of its first characters as fit with "…"
// after them, or nothing when fewer than two would show.
std::string fit_head(std::string_view text, double room);

// The label lines of an item's bar `width` pixels wide: its index and as much of its file name as
// fits, on one line or on `lines` lines; nothing where even the index does not fit.
std::vector<std::string> item_label(const ScheduleRow& row, double width, int lines);

}  // namespace cuemark::picture
