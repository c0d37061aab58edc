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
    const std::size_t length = read.playlist.items.size();
    if (index >= length) {
        release_playlist(std::move(read.playlist));
        warn("/step: no reply: index.txt holds " + std::to_string(index) + " but playlist.json has " +
             item_count(length));
        return std::nullopt;
    }
    PositionReply reply = build_position_reply(read.playlist.items[index], PlayPosition{index, 0.0f});
    release_playlist(std::move(read.playlist));
    store_next_index(index, length);
    return reply;
}

InitDecision decide_init(std::span<const PlaylistItem> items, std::int64_t time_of_day) {
    InitDecision decision;
    const WalkResult walk = position_at_time_of_day(items, time_of_day);
    if (!walk.ok) {
        decision.refusal = "item " + std::to_string(walk.item_without_frames) + " has no \"frames\"";
    } else if (items.empty()) {
        decision.refusal = "the playlist has no items";
    } else {
        decision.position = walk.position;
        decision.reply = build_position_reply(items[walk.position.index], walk.position);
    }
    return decision;
}

std::optional<PositionReply> init_position() {
    PlaylistRead read = read_playlist();
    switch (read.outcome) {
        case PlaylistOutcome::not_available: return build_empty_reply();
        case PlaylistOutcome::malformed: stop("Unable to parse JSON data.", read.error);
        case PlaylistOutcome::read: break;
    }
    const std::size_t length = read.playlist.items.size();
    const std::optional<std::int64_t> time_of_day = local_time_of_day_ms();
    InitDecision decision;
    if (time_of_day) {
        decision = decide_init(read.playlist.items, *time_of_day);
    } else {
        decision.refusal = "the local time (UTC offset) cannot be determined";
    }
    release_playlist(std::move(read.playlist));
    if (!decision.reply) {
        warn("/init: no reply: playlist.json: " + decision.refusal);
        return std::nullopt;
    }
    store_next_index(decision.position.index, length);
    return decision.reply;
}

}  // namespace cuemark
