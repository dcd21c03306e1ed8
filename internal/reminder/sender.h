// How a due reminder reaches its agent: the one thing the scanner needs of the messaging side.
//
// Thread-safety: an implementation is called from the scanner's task, one call at a time.
#pragma once

#include <string>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/id.h"

namespace velmar::reminder {

struct ReminderDelivery {
  domain::ID ConversationID;
  std::string AgentID;  // the participant of that conversation that receives it
  std::string Text;     // "🔔 定时提醒：" + the reminder's message
  // Names the occurrence: "reminder:" + reminder ID + ":" + the due time (RFC 3339, UTC). A
  // delivery repeated with the same key (after a write-back that failed) adds no second message.
  std::string Key;
};

class ReminderSender {
 public:
  virtual ~ReminderSender() = default;
  // Hands the text to the agent as a message of the system, which starts or queues a turn of it;
  // returns once the turn exists, not when it has run. A conversation that does not exist fails
  // with the store's ErrNotFound.
  virtual base::Status SendReminder(const base::Context& ctx, const ReminderDelivery& delivery) = 0;

 protected:
  ReminderSender() = default;
};

}  // namespace velmar::reminder
