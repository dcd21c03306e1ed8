// Starting the run of a turn that a client names by its trigger message: the client API's and the
// web UI's run start. A turn is started at most once this way: asking again gives the run it has.
//
// Errors: the store's and the gateway's pass up with their texts and identities (store::ErrNotFound
// for a turn that does not exist); ErrMessageHasNoTurn and ErrTurnNotStartable are this file's own.
// A run that cannot be had is the client's bad request, whatever the cause: startOrGetTurnRun's
// failures all carry kInvalidArgument over their causes' kinds.
// Thread-safety: any thread. Nothing here locks: turn creation and run start are serialised by
// the gateway's delivery lock, and the gateway starts a queued turn at most once.
#pragma once

#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/domain/run.h"
#include "internal/gateway/service.h"

namespace velmar::store {
class ConversationStore;
class RunStore;
class TurnStore;
}  // namespace velmar::store

namespace velmar::api::conversations {

extern const base::Error ErrMessageHasNoTurn;  // "消息未关联会话轮次"; kInvalidArgument
extern const base::Error ErrTurnNotStartable;  // "会话轮次当前不可启动"; kFailedPrecondition

// The turn ID of the conversation's message message_id, read by its ID; the store's error, or
// ErrMessageHasNoTurn when the conversation has no such message or it has no turn.
base::Result<std::string> turnIDForMessage(const base::Context& ctx, store::ConversationStore& conversations,
                                           std::string_view conversation_id, std::string_view message_id);

// The turn's run, in this order: the first run of the turn's conversation that belongs to the turn,
// whatever its status; ErrTurnNotStartable for a turn that is not "queued"; else the turn takes
// the reasoning effort and tool permission mode given (empty ones included) and the gateway starts
// the agent's next queued turn. When that started this turn's run, the stored run comes back;
// otherwise (the agent is busy, or an older queued turn went first) an unstored run with an empty
// ID, status "queued", and the turn's conversation, agent, ID and creation time: the turn starts
// when the agent's queue reaches it.
base::Result<domain::Run> startOrGetTurnRun(const base::Context& ctx, store::TurnStore& turns,
                                            store::RunStore& runs, gateway::Service& gateway,
                                            std::string_view turn_id, std::string_view reasoning_effort,
                                            std::string_view tool_permission_mode);

}  // namespace velmar::api::conversations
