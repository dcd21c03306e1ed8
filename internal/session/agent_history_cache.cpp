/*
 * Serves an agent's messages by taking its entry out under the lock, reading from the store what
 * followed the entry's mark, and putting the extended entry back as the most recent. entries_,
 * recent_ and stored_bytes_ describe the same set and change together under mu_.
 */
#include "internal/session/agent_history_cache.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

namespace velmar::session {

base::Result<std::vector<domain::Message>> AgentHistoryCache::AgentMessages(
    const base::Context& ctx, store::ConversationStore& conversations, std::string_view conversation_id,
    std::string_view agent_id) {
  Key key{std::string(conversation_id), std::string(agent_id)};
  // Taken out while the store reads, so that the lock is held for map work only.
  std::optional<Entry> entry;
  {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      entry = std::move(it->second);
      eraseLocked(it);
    }
  }
  std::optional<store::AgentMessagesMark> since;
  if (entry) since = entry->Mark;
  VELMAR_ASSIGN_OR_RETURN(store::AgentMessagesRead read,
                          conversations.ReadAgentMessagesSince(ctx, conversation_id, agent_id, since));
  // A whole read replaces the kept list; appending to it would duplicate messages and count their
  // bytes twice.
  if (read.Whole || !entry) entry.emplace();
  entry->Mark = read.Mark;
  entry->StoredBytes += read.StoredBytes;
  const size_t kept = entry->Messages.size();
  entry->Messages.insert(entry->Messages.end(), std::make_move_iterator(read.Messages.begin()),
                         std::make_move_iterator(read.Messages.end()));
  if (!read.InOrder) {
    // The new messages sort among the last ones kept: merge from the first kept one they precede.
    const auto added = entry->Messages.begin() + static_cast<std::ptrdiff_t>(kept);
    // With 1, 3, 5 kept and 4 new, the merge starts at 5 and leaves 1 and 3 alone.
    const auto from = std::upper_bound(entry->Messages.begin(), added, *added, store::AgentMessageBefore);
    std::inplace_merge(from, added, entry->Messages.end(), store::AgentMessageBefore);
  }
  if (entry->StoredBytes > max_stored_bytes_) return std::move(entry->Messages);
  std::vector<domain::Message> messages = entry->Messages;

  std::lock_guard lock(mu_);
  // Another read of the agent may have put one back meanwhile; this one is as new.
  if (auto it = entries_.find(key); it != entries_.end()) eraseLocked(it);
  // With a limit of 10, entries of 5 and 3 (the older) and a new one of 4, the 3 goes and 9
  // remain.
  while (!recent_.empty() && stored_bytes_ + entry->StoredBytes > max_stored_bytes_) {
    eraseLocked(entries_.find(recent_.back()));
  }
  recent_.push_front(key);
  entry->Recent = recent_.begin();
  stored_bytes_ += entry->StoredBytes;
  entries_.emplace(std::move(key), std::move(*entry));
  return messages;
}

void AgentHistoryCache::ForgetConversation(std::string_view conversation_id) {
  std::lock_guard lock(mu_);
  // Keys sort by conversation first, so its entries are adjacent, and an empty agent ID sorts
  // ahead of them.
  for (auto it = entries_.lower_bound(Key{std::string(conversation_id), std::string()});
       it != entries_.end() && it->first.first == conversation_id;) {
    // The iterator moves on before its old position is erased.
    eraseLocked(it++);
  }
}

int64_t AgentHistoryCache::StoredBytes() {
  std::lock_guard lock(mu_);
  return stored_bytes_;
}

void AgentHistoryCache::eraseLocked(std::map<Key, Entry, std::less<>>::iterator it) {
  stored_bytes_ -= it->second.StoredBytes;
  // Must come before the map erase, which destroys the stored list position.
  recent_.erase(it->second.Recent);
  entries_.erase(it);
}

}  // namespace velmar::session
