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

[[noreturn]] void stop_for(const FileFault& fault) { stop(fault.message, fault.detail); }

// The playlist, as both routes open a request: a file that cannot be read is announced on standard
// output, a malformed one ends the process with the route's own message.
PlaylistRead open_playlist(PlaylistReader& playlists, std::string_view malformed_message) {
    PlaylistRead read = read_playlist(playlists);
    switch (read.outcome) {
        case PlaylistOutcome::not_available: print("PLAYLIST FILE NOT FOUND: playlist.json\n"); break;
        case PlaylistOutcome::malformed: stop(malformed_message, read.error);
        case PlaylistOutcome::read: break;
    }
    return read;
}

}  // namespace

std::optional<PositionReply> step_position(PlaylistReader& playlists) {
    const StoredIndex stored = read_stored_index();
    if (!stored.index) stop_for(stored.fault);
    const std::uint64_t index = *stored.index;
    const PlaylistRead read = open_playlist(playlists, "JSON does not have correct format.");
    if (read.outcome == PlaylistOutcome::not_available) return build_empty_reply();
    const std::size_t length = read.items.size();
    if (index >= length) {
        warn("/step: no reply: index.txt holds " + std::to_string(index) + " but playlist.json has " +
             item_count(length));
        return std::nullopt;
    }
    PositionReply reply = build_position_reply(read.items[index], PlayPosition{index, 0.0f});
    if (const auto fault = store_next_index(index, length)) stop_for(*fault);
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

std::optional<PositionReply> init_position(PlaylistReader& playlists) {
    const PlaylistRead read = open_playlist(playlists, "Unable to parse JSON data.");
    if (read.outcome == PlaylistOutcome::not_available) return build_empty_reply();
    const std::optional<std::int64_t> time_of_day = local_time_of_day_ms();
    InitDecision decision;
    if (time_of_day) {
        decision = decide_init(read.items, *time_of_day);
    } else {
        decision.refusal = "the local time (UTC offset) cannot be determined";
    }
    if (!decision.reply) {
        warn("/init: no reply: playlist.json: " + decision.refusal);
        return std::nullopt;
    }
    if (const auto fault = store_next_index(decision.position.index, read.items.size())) {
        stop_for(*fault);
    }
    return decision.reply;
}

}  // namespace cuemark
