// The run's drains of the agent's inbox: "steer", "queued" and "silent" entries when the run starts,
// "steer" entries after every model call. Each entry becomes a context-only message of the run, is
// added to the run's token ledger (so the compaction trigger sees it before the next usage report)
// and is announced with "runtime.context_injected"; the claim is acknowledged only once the whole batch
// is stored and announced, so a drain that fails part way gives its entries back for the next one.
#include "internal/base/json.h"
#include "internal/domain/id.h"
#include "internal/runtime/inbox_injection.h"
#include "internal/runtime/runtime.h"
#include "internal/store/conversation_store.h"
#include "internal/store/errors.h"

namespace velmar::runtime {
namespace {

// Gives the claim back when the drain leaves before its acknowledgement, even from a cancelled run.
class ClaimRelease {
 public:
  ClaimRelease(runcontract::AgentInbox& inbox, const base::Context& ctx, std::string claim_id)
      : inbox_(inbox), ctx_(base::WithoutCancel(ctx)), claim_id_(std::move(claim_id)) {}
  ClaimRelease(const ClaimRelease&) = delete;
  ClaimRelease& operator=(const ClaimRelease&) = delete;
  ~ClaimRelease() {
    // A release that fails only delays the entries until the claim lapses.
    if (!settled_) (void)inbox_.Release(ctx_, claim_id_);
  }
  void Settled() { settled_ = true; }

 private:
  runcontract::AgentInbox& inbox_;
  base::Context ctx_;
  std::string claim_id_;
  bool settled_ = false;
};

}  // namespace

base::Result<int> Runtime::drainInitialInboxMessages(const base::Context& ctx, domain::AgentState& state) {
  int total = 0;
  for (std::string_view mode : {domain::kInboxModeSteer, domain::kInboxModeQueued, domain::kInboxModeSilent}) {
    VELMAR_ASSIGN_OR_RETURN(int drained, drainInboxMode(ctx, state, mode));
    total += drained;
  }
  return total;
}

base::Result<int> Runtime::drainInboxMode(const base::Context& ctx, domain::AgentState& state,
                                          std::string_view mode) {
  if (!options_.Inbox) return 0;
  VELMAR_ASSIGN_OR_RETURN(domain::AgentInboxBatch batch,
                          options_.Inbox->Claim(ctx, state.Conversation.ID, state.AgentConfig.ID, mode));
  if (batch.ClaimID.empty()) return 0;
  ClaimRelease release(*options_.Inbox, ctx, batch.ClaimID);

  const domain::ID batch_id = domain::NewID("inbox-batch");
  const auto size = static_cast<int64_t>(batch.Entries.size());
  for (int64_t i = 0; i < size; ++i) {
    const domain::AgentInboxMessage& entry = batch.Entries[static_cast<size_t>(i)];
    domain::Message message = entry.ToMessage();
    message.RunID = state.Run.ID;
    message.TurnID = state.Run.TurnID;
    // An earlier drain of the same entry may have stored it before it gave the claim back.
    if (auto stored = options_.Stores.Conversations->AddMessage(ctx, message);
        !stored && !base::Is(stored.error(), store::ErrAlreadyExists)) {
      return base::Fail(stored.error());
    }
    state.Messages.push_back(std::move(message));
    if (auto frozen = snapshot(state)) addMessageToTokenLedger(ctx, frozen->TokenLedger, state.Messages.back());
    VELMAR_TRY(publish(ctx, domain::kEventContextInjected, state.Run.ID,
                       contextInjectedPayload(batch_id, i, size, entry)));
  }
  VELMAR_TRY(options_.Inbox->Ack(ctx, batch.ClaimID));
  release.Settled();
  return static_cast<int>(size);
}

}  // namespace velmar::runtime
