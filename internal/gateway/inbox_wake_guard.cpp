// The inbox wake guard: what turns entries left for a busy agent into a turn once it is idle.
#include <string>
#include <utility>

#include "internal/base/text.h"
#include "internal/gateway/channels.h"
#include "internal/gateway/delivery_core.h"
#include "internal/gateway/diagnostics.h"
#include "internal/gateway/inbox_batch.h"
#include "internal/store/errors.h"

namespace velmar::gateway {
namespace {

// The pause after a failed pending check or claim: a deleted conversation ends the guard, since
// its entries are gone with it and every later check would fail the same way.
std::optional<base::Duration> afterInboxError(const base::Error& err) {
  if (base::Is(err, store::ErrNotFound)) return std::nullopt;
  return kWakeRetryAfterError;
}

}  // namespace

void DeliveryCore::WakeAgentInbox(std::string_view agent_id, std::string_view tool_permission_mode,
                                  std::string_view mode, const domain::Conversation& conversation) {
  if (!deps_.Inbox || !deps_.Stores.Complete() || base::TrimSpace(agent_id).empty() || Closing()) return;
  WakeGuard guard{.key = conversation.ID + ":" + std::string(agent_id) + ":" + std::string(mode),
                  .agent_id = std::string(agent_id),
                  .tool_permission_mode = std::string(tool_permission_mode),
                  .mode = std::string(mode),
                  .conversation = conversation};
  {
    std::lock_guard lock(inbox_wake_mu_);
    auto [running, started] = inbox_wakeups_.try_emplace(guard.key, false);
    // The running guard may have looked for entries before this one arrived: it must look again
    // before it ends.
    if (!started) {
      running->second = true;
      return;
    }
  }
  Go([this, guard = std::move(guard)] { runInboxWakeGuard(guard); });
}

size_t DeliveryCore::runningInboxWakeGuards() {
  std::lock_guard lock(inbox_wake_mu_);
  return inbox_wakeups_.size();
}

void DeliveryCore::runInboxWakeGuard(const WakeGuard& guard) {
  while (true) {
    beginInboxWakeGuardPass(guard.key);
    const std::optional<base::Duration> pause = inboxWakeGuardPass(guard);
    if (!pause) {
      if (endInboxWakeGuard(guard.key)) return;
      continue;
    }
    if (*pause > base::Duration::zero() && !Pause(*pause)) break;
  }
  // Closing: what is still pending waits for the next start.
  std::lock_guard lock(inbox_wake_mu_);
  inbox_wakeups_.erase(guard.key);
}

void DeliveryCore::beginInboxWakeGuardPass(const std::string& key) {
  std::lock_guard lock(inbox_wake_mu_);
  inbox_wakeups_[key] = false;
}

bool DeliveryCore::endInboxWakeGuard(const std::string& key) {
  std::lock_guard lock(inbox_wake_mu_);
  auto guard = inbox_wakeups_.find(key);
  if (guard->second) return false;
  inbox_wakeups_.erase(guard);
  return true;
}

std::optional<base::Duration> DeliveryCore::inboxWakeGuardPass(const WakeGuard& guard) {
  const base::Context background;
  const std::string& conversation_id = guard.conversation.ID;
  auto pending = deps_.Inbox->HasPending(background, conversation_id, guard.agent_id, guard.mode);
  if (!pending) return afterInboxError(pending.error());
  if (!*pending) return std::nullopt;

  auto active = activeRunIDWithError(background, conversation_id, guard.agent_id);
  if (!active || *active) return kWakePollInterval;

  auto batch = deps_.Inbox->Claim(background, conversation_id, guard.agent_id, guard.mode);
  if (!batch) return afterInboxError(batch.error());
  if (batch->Entries.empty()) return base::Duration::zero();

  domain::Message trigger = inboxBatchTrigger(conversation_id, guard.agent_id, *batch, clock().Now().UTC());
  const domain::ConversationTurnSource fallback{.Kind = std::string(domain::kTurnSourceExternal),
                                                .Channel = std::string(kChannelInbox),
                                                .SourceMessageID = trigger.ID};
  DeliveryOptions options{.RejectWhenBusy = true, .Source = inboxBatchTurnSource(*batch, fallback)};
  auto delivered = deliverToAgentWithOptions(inboxDiagnosticsContext(background, *batch), guard.agent_id, "",
                                             guard.tool_permission_mode, guard.conversation, std::move(trigger),
                                             std::move(options));
  if (delivered) return deps_.Inbox->Ack(background, batch->ClaimID) ? kWakePollInterval : kWakeRetryAfterError;
  // The entries wait for the next pass.
  (void)deps_.Inbox->Release(background, batch->ClaimID);
  return base::Is(delivered.error(), ErrAgentBusy) ? kWakePollInterval : kWakeRetryAfterError;
}

}  // namespace velmar::gateway
