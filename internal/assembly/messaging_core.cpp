/*
 * Builds both parts over one store; the inbox receives the clock pointer even when null, while the
 * notice service gets a resolved clock.
 */
#include "internal/assembly/messaging_core.h"

namespace velmar::assembly {

MessagingCore NewMessagingCore(const std::shared_ptr<store::Store>& store, const base::Clock* clock) {
  return {.Inbox = std::make_shared<runtime::StoreAgentInbox>(store, clock),
          .Notices = std::make_shared<notices::Service>(store, store,
                                                        clock != nullptr ? *clock : base::SystemClock())};
}

}  // namespace velmar::assembly
