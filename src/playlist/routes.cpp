#include "playlist/routes.h"

#include <string>

#include "io.h"
#include "playlist/files.h"
#include "playlist/position.h"

namespace cuemark {

namespace {

std::string item_count(std::size_t count) {
    if (count == 0) return "no items";
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

}  // namespace

std::optional<PositionReply> step_position() {
    const std::uint64_t index = read_stored_index();
    PlaylistRead read = read_playlist();
    switch (read.outcome) {
        case PlaylistOutcome::not_available: return build_empty_reply();
        case PlaylistOutcome::malformed: stop("JSON does not have correct format.", read.error);
        case PlaylistOutcome::read: break;
    }
    const std::vector<PlaylistItem>& items = read.playlist.items;
    if (index >= items.size()) {
        warn("/step: no reply: index.txt holds " + std::to_string(index) + " but playlist.json has " +
             item_count(items.size()));
        return std::nullopt;
    }
    PositionReply reply = build_position_reply(items[index], PlayPosition{index, 0.0f});
    store_next_index(index, items.size());
    return reply;
}

std::optional<PositionReply> init_position() {
    PlaylistRead read = read_playlist();
    switch (read.outcome) {
        case PlaylistOutcome::not_available: return build_empty_reply();
        case PlaylistOutcome::malformed: stop("Unable to parse JSON data.", read.error);
        case PlaylistOutcome::read: break;
    }
    const std::vector<PlaylistItem>& items = read.playlist.items;
    const std::optional<std::int64_t> time_of_day = local_time_of_day_ms();
    if (!time_of_day) {
        warn("/init: no reply: the local time (UTC offset) cannot be determined");
        return std::nullopt;
    }
    const WalkResult walk = position_at_time_of_day(items, *time_of_day);
    if (!walk.ok) {
        warn("/init: no reply: item " + std::to_string(walk.item_without_frames) +
             " of playlist.json has no \"frames\"");
        return std::nullopt;
    }
    if (items.empty()) {
        warn("/init: no reply: playlist.json has no items");
        return std::nullopt;
    }
    PositionReply reply = build_position_reply(items[walk.position.index], walk.position);
    store_next_index(walk.position.index, items.size());
    return reply;
}

}  // namespace cuemark
