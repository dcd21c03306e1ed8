#include "internal/session/session_manager.h"

#include <utility>

#include "internal/agentbuilder/builder.h"
#include "internal/session/agent_history.h"
#include "internal/store/conversation_store.h"

namespace velmar::session {
namespace {

void Refresh(Session& session, std::string_view id, domain::Conversation conversation) {
  session.ID = std::string(id);
  session.WorkspacePath = conversation.WorkspacePath;
  session.Conversation = std::move(conversation);
}

}  // namespace

base::Result<Session> SessionManager::GetSession(const base::Context& ctx, std::string_view conversation_id,
                                                 std::string_view reasoning_effort) {
  if (!stores_.Complete() || runner_ == nullptr) return base::Fail("missing agent runner");
  VELMAR_ASSIGN_OR_RETURN(domain::Conversation conversation,
                          stores_.Conversations->GetConversation(ctx, conversation_id));
  if (!reasoning_effort.empty()) {
    conversation.ReasoningEffort = std::string(reasoning_effort);
    // Changed inside the store's transaction, so a roster change saved since the read above is not
    // written over.
    (void)stores_.Conversations->UpdateConversationParticipants(
        ctx, conversation_id, [&](domain::Conversation stored) {
          stored.ReasoningEffort = conversation.ReasoningEffort;
          return base::Result<domain::Conversation>(std::move(stored));
        });
  }
  std::lock_guard lock(mu_);
  Session& session = sessions_[std::string(conversation_id)];
  Refresh(session, conversation_id, std::move(conversation));
  return session;
}

base::Result<std::shared_ptr<agent::Agent>> SessionManager::GetAgent(const base::Context& ctx,
                                                                     std::string_view conversation_id,
                                                                     std::string_view agent_id,
                                                                     std::string_view reasoning_effort) {
  VELMAR_ASSIGN_OR_RETURN(Session session, GetSession(ctx, conversation_id, reasoning_effort));
  VELMAR_ASSIGN_OR_RETURN(domain::AgentConfig config,
                          agentbuilder::Builder(stores_.Settings, stores_.Employees)
                              .Resolve(ctx, agent_id, session.Conversation));

  std::shared_ptr<agent::Agent> agent;
  {
    // One hold for the look-up and the insertion: two callers never make two agents for one key.
    // A session deleted since GetSession comes back empty, never with the agents it was dropped with.
    std::lock_guard lock(mu_);
    auto [it, inserted] = sessions_.try_emplace(session.ID);
    if (inserted) Refresh(it->second, session.ID, session.Conversation);
    auto& agents = it->second.Agents;
    auto found = agents.find(config.ID);
    if (found == agents.end()) {
      found = agents.emplace(config.ID, agent::Agent::New(runner_, session.Conversation, config, {}, clock_))
                  .first;
    }
    agent = found->second;
  }
  // The agent keeps the loader for the runs to come, so it holds copies, not this call's locals.
  VELMAR_TRY(agent->Sync(ctx, session.Conversation, config,
                         [stores = stores_, history = history_, clock = clock_, conversation_id = session.ID,
                          agent_id = config.ID](const base::Context& load_ctx) {
                           return LoadAgentHistory(load_ctx, *stores.Conversations,
                                                   *stores.ContextCompactions, *history, conversation_id,
                                                   agent_id, *clock);
                         }));
  return agent;
}

void SessionManager::DeleteSession(std::string_view conversation_id) {
  history_->ForgetConversation(conversation_id);
  std::lock_guard lock(mu_);
  if (auto it = sessions_.find(conversation_id); it != sessions_.end()) sessions_.erase(it);
}

}  // namespace velmar::session
