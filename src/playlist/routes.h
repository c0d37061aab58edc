// The two routes: "/step" hands out the item at the stored index, "/init" the item playing now
// by the local clock. Both store the index that follows their item.
//
// Each reads the playlist with the reader the connection loop lends it and returns the reply to
// send, or nothing when the request is to get no reply (one line on standard error says why).
// Faults of the server's own files end the process in the orderly way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "playlist/files.h"
#include "playlist/item.h"
#include "reply.h"

namespace cuemark {

std::optional<PositionReply> step_position(PlaylistReader& playlists);
std::optional<PositionReply> init_position(PlaylistReader& playlists);

// What "/init" answers for these items at `time_of_day`, touching no file and no clock: the
// reply and the position it names, or why there is none ("item 2 has no \"frames\"", "the
// playlist has no items").
struct InitDecision {
    std::optional<PositionReply> reply;
    PlayPosition position;  // with a reply
    std::string refusal;    // without one
};
InitDecision decide_init(std::span<const PlaylistItem> items, std::int64_t time_of_day);

}  // namespace cuemark
