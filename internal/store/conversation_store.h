// The store view of conversations, their messages and the conversation stream (conversations.cpp).
//
// Every conversation written or read is normalised: a participant that is the executive
// assistant (role or type "executive_assistant", or title "董事长助理") keeps its trimmed
// appearance when that is one of the assistant's appearances, and gets "assistant-01" otherwise.
//
// The conventions of every store view hold (store.h): the context first, ErrNotFound (errors.h) for a
// missing record, one transaction for a write of several statements.
// Thread-safety: every operation may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message.h"

namespace velmar::store {

// Where a reading of one agent's messages stopped (ReadAgentMessagesSince): what the caller hands
// back to read on from there. Only the store reads its fields.
struct AgentMessagesMark {
  uint64_t Origin = 0;        // the store that read, one value per store opened in the process
  uint64_t Revision = 0;      // its count of changes to stored messages other than additions
  int64_t LastRowID = 0;      // the newest row of the agent read
  std::string LastCreatedAt;  // the agent's last message in the list order, as stored
  std::string LastID;
};

struct AgentMessagesRead {
  AgentMessagesMark Mark;
  // True when Messages is the agent's whole history, because there was no usable mark; false when it
  // holds only the messages stored since the mark.
  bool Whole = true;
  // With Whole false: whether every message of Messages follows the ones read before in the order.
  // A message is stamped before it is stored, so one stored since may sort among them; the caller
  // then merges Messages into its list by AgentMessageBefore.
  bool InOrder = true;
  std::vector<domain::Message> Messages;
  int64_t StoredBytes = 0;  // the stored size of the messages read, a measure of their memory
};

// The order in which the store lists an agent's messages: by creation time, then by ID.
inline bool AgentMessageBefore(const domain::Message& a, const domain::Message& b) {
  if (a.CreatedAt < b.CreatedAt) return true;
  if (b.CreatedAt < a.CreatedAt) return false;
  return a.ID < b.ID;
}

class ConversationStore {
 public:
  virtual ~ConversationStore() = default;

  // Inserts the normalised conversation; an existing ID fails with the database's uniqueness error.
  virtual base::Status CreateConversation(const base::Context& ctx,
                                          const domain::Conversation& conversation) = 0;
  // ErrNotFound when there is no such conversation.
  virtual base::Result<domain::Conversation> GetConversation(const base::Context& ctx,
                                                             std::string_view id) = 0;
  // Every conversation, most recently updated first (by the stored update time text), then by ID.
  virtual base::Result<std::vector<domain::Conversation>> ListConversations(const base::Context& ctx) = 0;
  // Overwrites the row of conversation.ID with the normalised record; ErrNotFound when there is none.
  virtual base::Status UpdateConversation(const base::Context& ctx,
                                          const domain::Conversation& conversation) = 0;
  // The one way to change a roster without losing a concurrent change: in one transaction, reads the
  // stored record (as stored, not normalised), passes it to change, normalises and writes back what
  // change returns under the given ID. An error of change is returned unchanged and nothing is
  // written; ErrNotFound when there is no such conversation. The store does not touch UpdatedAt.
  // change runs while the store's connection is held: it must not call the store.
  using ConversationChange = std::function<base::Result<domain::Conversation>(domain::Conversation)>;
  virtual base::Status UpdateConversationParticipants(const base::Context& ctx, std::string_view id,
                                                      const ConversationChange& change) = 0;
  // Removes the conversation and every row that belongs to it (messages, stream entries, turns,
  // context compactions, inbox and mailbox entries with their receipts, events, runs, notices, team
  // tasks with their agent plans) and queues one diagnostics clean-up naming it, all in one
  // transaction. Employees, permission records, reminders, todos, recordings and social records are
  // not touched. ErrNotFound, with nothing changed, when there is no such conversation.
  virtual base::Status DeleteConversation(const base::Context& ctx, std::string_view id) = 0;
  // Stores the message and its stream entry (conversation_stream.h) in one transaction. ErrNotFound,
  // with nothing written, when its conversation does not exist; an existing message ID fails with
  // ErrAlreadyExists.
  virtual base::Status AddMessage(const base::Context& ctx, const domain::Message& message) = 0;
  // The conversation's messages, oldest first (creation time text, then ID).
  virtual base::Result<std::vector<domain::Message>> ListMessages(const base::Context& ctx,
                                                                  std::string_view conversation_id) = 0;
  // One message of the conversation, read by its ID; ErrNotFound when the conversation holds none
  // of that ID.
  virtual base::Result<domain::Message> GetConversationMessage(const base::Context& ctx,
                                                               std::string_view conversation_id,
                                                               std::string_view message_id) = 0;
  // The messages of one agent of the conversation, in the same order.
  virtual base::Result<std::vector<domain::Message>> ListAgentMessages(const base::Context& ctx,
                                                                       std::string_view conversation_id,
                                                                       std::string_view agent_id) = 0;
  // The messages of one agent of the conversation that follow its message with the given ID, in the
  // same order; nullopt when the agent has no message with that ID in the conversation. The cost
  // follows what is read, not the agent's whole history.
  virtual base::Result<std::optional<std::vector<domain::Message>>> ListAgentMessagesAfter(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      std::string_view message_id) = 0;
  // ListAgentMessages read on from since: the messages stored after it, when nothing but additions
  // changed the store since (InOrder says whether they all sort after its last message); otherwise,
  // or without since, the whole list. The revision counts every removal or rewrite of stored messages this store makes, so a
  // mark taken before one is never extended, nor is a mark of another store (one opened before a
  // restart, with the file changed in between). The cost follows what is new, not the agent's whole history.
  virtual base::Result<AgentMessagesRead> ReadAgentMessagesSince(
      const base::Context& ctx, std::string_view conversation_id, std::string_view agent_id,
      const std::optional<AgentMessagesMark>& since) = 0;
  // The messages of one run of the conversation, in the same order; read by an index on the run ID,
  // so the cost follows the run rather than the conversation's history.
  virtual base::Result<std::vector<domain::Message>> ListRunMessages(const base::Context& ctx,
                                                                     std::string_view conversation_id,
                                                                     std::string_view run_id) = 0;

 protected:
  ConversationStore() = default;
  ConversationStore(const ConversationStore&) = default;
  ConversationStore& operator=(const ConversationStore&) = default;
};

}  // namespace velmar::store
