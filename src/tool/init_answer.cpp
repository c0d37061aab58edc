#include "init_answer.h"

#include <utility>

#include "position.h"
#include "reader.h"
#include "reply.h"

namespace cuemark {

InitAnswer init_answer_at(std::span<const PlaylistItem> items, std::int64_t time_of_day) {
    InitAnswer answer;
    InitDecision decision = decide_init(items, time_of_day);
    if (decision.reply) {
        answer.body = serialize_reply(*decision.reply);
        answer.stored_index = next_index(decision.position.index, items.size());
    } else {
        answer.refusal = std::move(decision.refusal);
    }
    return answer;
}

}  // namespace cuemark
