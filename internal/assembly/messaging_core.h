// MessagingCore: the part of the messaging core that needs nothing but the state store, the agent
// inbox and the chairman's notice service. Start-up builds it before the run engine, which takes
// both (the inbox it drains, the sink it tells of finished runs), and hands the same record to the
// local API's assembly (LocalAPIOptions::Messaging), whose gateway fills that inbox and leaves its
// delivery notices with that service, and whose handlers serve both.
//
// Ownership: shared; each part shares the store. Thread-safety: both parts may be used from any
// thread (agent_inbox.h, notices/service.h). Errors: none at construction.
#pragma once

#include <memory>

#include "internal/notices/service.h"
#include "internal/runtime/agent_inbox.h"
#include "internal/store/store.h"

namespace velmar::assembly {

struct MessagingCore {
  std::shared_ptr<runtime::StoreAgentInbox> Inbox;
  std::shared_ptr<notices::Service> Notices;
};

// Both parts over store (which may be absent: see each part for what that means); the inbox claims
// and the notices are stamped at the clock's time (null: base::SystemClock()).
MessagingCore NewMessagingCore(const std::shared_ptr<store::Store>& store,
                               const base::Clock* clock = nullptr);

}  // namespace velmar::assembly
