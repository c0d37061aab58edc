// The two routes: "/step" hands out the item at the stored index, "/init" the item playing now
// by the local clock. Both store the index that follows their item.
//
// Each returns the reply to send, or nothing when the request is to get no reply (one line on
// standard error says why). Failures of the server's own files stop the process.
#pragma once

#include <optional>

#include "reply.h"

namespace cuemark {

std::optional<PositionReply> step_position();
std::optional<PositionReply> init_position();

}  // namespace cuemark
