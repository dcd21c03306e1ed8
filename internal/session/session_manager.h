// Sessions: the run engine's cache of agent objects, one session per conversation and one agent per
// conversation and agent ID, each refreshed from the store before every run.
//
// GetAgent re-reads the conversation (saving a requested reasoning effort into it), resolves the
// agent's effective configuration (agentbuilder), and hands out the one shared Agent of its key,
// making it on first use. Before it returns, the agent's history is reloaded from the store
// (agent_history.h) under the agent's lock, so a GetAgent for an agent in a run returns only once
// that run has ended, with a history that includes everything the run stored. The thread context
// of an agent carries over from run to run until DeleteSession drops the session; the next GetAgent
// then makes a fresh agent with an empty, uninitialised thread context.
//
// Ownership: the manager owns its sessions and their agents; GetAgent shares them. It does not own
// the store, the runner or the clock (what the agents and the history repair stamp their messages
// with; null: base::SystemClock()), which must outlive it. The run engine makes exactly one manager, whose
// runner is the engine itself, and keeps it for the life of the process.
//
// Errors: "missing agent runner" without one of the store views or without the runner; otherwise the store's
// and the builder's errors, unchanged. A failed save of the reasoning effort is ignored.
//
// Thread-safety: every operation may be called from any thread. The manager's lock guards only the
// session map and each session's fields, and is never held during store calls, the builder, the
// history load or a wait for an agent. Lock order: an agent's lock, then the manager's (a run may
// delete sessions).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/agent/agent.h"
#include "internal/base/context.h"
#include "internal/base/result.h"
#include "internal/domain/conversation.h"
#include "internal/session/agent_history_cache.h"

namespace velmar::store {
class ContextCompactionStore;
class ConversationStore;
class EmployeeStore;
class SettingsReader;
}

namespace velmar::session {

// A copy of one conversation's session: its conversation as last read and its agents by key (the
// participant ID, or the ID of the position found for a non-participant).
struct Session {
  domain::ID ID;  // the conversation ID
  domain::Conversation Conversation;
  std::string WorkspacePath;
  std::map<std::string, std::shared_ptr<agent::Agent>, std::less<>> Agents;
};

// The store views the sessions read and write; not owned.
struct SessionStores {
  store::SettingsReader* Settings = nullptr;          // the installed plugins of a participant's toolbox
  store::ConversationStore* Conversations = nullptr;  // the conversation and the agent's messages
  store::EmployeeStore* Employees = nullptr;          // a participant's runtime configuration
  store::ContextCompactionStore* ContextCompactions = nullptr;  // the agent's compacted history

  bool Complete() const { return Settings && Conversations && Employees && ContextCompactions; }
};

class SessionManager {
 public:
  SessionManager(SessionStores stores, agent::Runner* runner, const base::Clock* clock = nullptr)
      : stores_(stores), runner_(runner), clock_(clock != nullptr ? clock : &base::SystemClock()) {}
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // The conversation's session, refreshed with the conversation read now. A non-empty reasoning
  // effort is set on the conversation and saved; the session's copy carries it even when the save
  // fails.
  base::Result<Session> GetSession(const base::Context& ctx, std::string_view conversation_id,
                                   std::string_view reasoning_effort);

  // The agent of the conversation, refreshed: configuration resolved, history reloaded. Waits,
  // until ctx ends, while the agent is in a run.
  base::Result<std::shared_ptr<agent::Agent>> GetAgent(const base::Context& ctx, std::string_view conversation_id,
                                                       std::string_view agent_id,
                                                       std::string_view reasoning_effort);

  // Drops the session with all its agents and the histories kept for them; an ID without a session
  // does nothing. Agents in a run finish it undisturbed.
  void DeleteSession(std::string_view conversation_id);

 private:
  const SessionStores stores_;
  agent::Runner* const runner_;
  const base::Clock* const clock_;  // never null
  std::mutex mu_;  // guards sessions_ and every session's fields
  std::map<std::string, Session, std::less<>> sessions_;
  // Shared with the loaders the agents keep, which may outlive a lookup of theirs.
  const std::shared_ptr<AgentHistoryCache> history_ = std::make_shared<AgentHistoryCache>();
};

}  // namespace velmar::session
