// The two routes: "/step" hands out the item at the stored index, "/init" the item playing now
// by the local clock. Both store the index that follows their item.
//
// Each reads the playlist with the reader the connection loop lends it and returns the reply to
// send, or nothing when the request is to get no reply (one line on standard error says why).
// Faults of the server's own files end the process in the orderly way.
#pragma once

#include <optional>

#include "files.h"
#include "reply.h"

namespace cuemark {

std::optional<PositionReply> step_position(PlaylistReader& playlists);
std::optional<PositionReply> init_position(PlaylistReader& playlists);

}  // namespace cuemark
