// AgentHistoryCache: the agents' stored messages kept between their runs, so that a run reads only
// what was stored since its agent's last run (ConversationStore::ReadAgentMessagesSince) instead of
// decoding the whole history again.
//
// What it hands out is always what ListAgentMessages would return at that moment: the store tells a
// mark it can read on from apart from one taken before a deleted conversation, a rewritten turn or a
// cut history, and reads the whole list again then. A compaction changes no stored message, so the
// cached list stays valid across one; the cache is in memory only, so a restart starts empty.
//
// Memory: the entries together hold at most max_stored_bytes of messages (measured by their stored
// size); past that the agents read longest ago are dropped, and an agent whose history alone is
// larger is not kept at all.
//
// Thread-safety: every operation may be called from any thread. The lock is not held during store
// calls. Reads of one agent are expected one at a time (the agent's lock); two at once are still
// correct, one of them merely reads the whole history.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/message.h"
#include "internal/store/conversation_store.h"

namespace velmar::session {

class AgentHistoryCache {
 public:
  static constexpr int64_t kDefaultMaxStoredBytes = 32 << 20;

  explicit AgentHistoryCache(int64_t max_stored_bytes = kDefaultMaxStoredBytes)
      : max_stored_bytes_(max_stored_bytes) {}
  AgentHistoryCache(const AgentHistoryCache&) = delete;
  AgentHistoryCache& operator=(const AgentHistoryCache&) = delete;

  // The agent's messages of the conversation, as ListAgentMessages gives them; the store's errors
  // unchanged, with the agent's entry dropped.
  base::Result<std::vector<domain::Message>> AgentMessages(const base::Context& ctx,
                                                           store::ConversationStore& conversations,
                                                           std::string_view conversation_id,
                                                           std::string_view agent_id);

  // Drops every entry of the conversation: memory back once it is gone.
  void ForgetConversation(std::string_view conversation_id);

  // The stored size of what the entries hold, for tests of the bound.
  int64_t StoredBytes();

 private:
  using Key = std::pair<std::string, std::string>;  // conversation, agent
  struct Entry {
    store::AgentMessagesMark Mark;
    std::vector<domain::Message> Messages;
    int64_t StoredBytes = 0;
    std::list<Key>::iterator Recent;
  };

  // Under mu_: removes the entry and its place in the recency list.
  void eraseLocked(std::map<Key, Entry, std::less<>>::iterator it);

  const int64_t max_stored_bytes_;
  std::mutex mu_;
  std::map<Key, Entry, std::less<>> entries_;
  std::list<Key> recent_;  // most recently read first
  int64_t stored_bytes_ = 0;
};

}  // namespace velmar::session
