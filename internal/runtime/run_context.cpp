// The run's prompt inputs and the engine's three calls into its context manager.
#include "internal/observability/service.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/skill_listing.h"
#include "internal/runtime/span_outcome.h"
#include "internal/runtime/system_prompt.h"

namespace velmar::runtime {

// With a snapshot the listing stays the same for the whole run, even if skill files change on disk
// meanwhile. Without one the skills are discovered anew on each call.
std::string Runtime::skillListing(const domain::AgentState& state) const {
  if (auto frozen = snapshot(state)) return frozen->SkillListing;
  return runtime::skillListing(state.Conversation.WorkspacePath, state.AgentConfig, skillEnvironment());
}

// Joins the agent's prompt and the skill listing with a blank line, and leaves the separator out
// when either is empty.
std::string Runtime::systemPrompt(const domain::AgentState& state) const {
  SystemPromptInput input{.Conversation = state.Conversation,
                          .AgentConfig = state.AgentConfig,
                          .Environment = &skillEnvironment(),
                          .Clock = &Clock()};
  if (auto frozen = snapshot(state)) {
    input.CompanySettings = frozen->Settings.Company;
  } else {
    input.CompanySettings.Owner.Title.clear();  // no settings: no owner, not even the default title
  }
  const std::string prompt = buildAgentSystemPrompt(input);
  const std::string listing = skillListing(state);
  if (listing.empty()) return prompt;
  if (prompt.empty()) return listing;
  return prompt + "\n\n" + listing;
}

// A manager given in the options wins; otherwise the engine's own member is used, so the reference
// is valid as long as the engine and its options are.
runtime::ContextManager& Runtime::contextManager() {
  return options_.ContextManager ? *options_.ContextManager : default_context_manager_;
}

base::Status Runtime::prepareRunContext(const base::Context& ctx, domain::AgentState& state) {
  auto [span_ctx, span] =
      observability::Start(options_.Observer, ctx, "context.prepare", {.Kind = "context"});
  // Gets the span's context, not ctx, so that work traced inside falls under "context.prepare".
  // The status is kept until the span has ended, on success and failure alike.
  base::Status st = contextManager().PrepareRunContext(span_ctx, this, state);
  endSpan(*span, st ? std::nullopt : std::optional<base::Error>(st.error()));
  return st;
}

base::Result<std::vector<domain::Message>> Runtime::modelMessages(const base::Context& ctx,
                                                                  domain::AgentState& state) {
  return contextManager().ModelMessages(ctx, this, state);
}

// Called after the run's end is stored, so a failure is logged and not returned. It uses the
// context from durableContext and not the caller's own.
void Runtime::finishRunContext(const base::Context& ctx, domain::AgentState& state) {
  if (auto st = contextManager().FinishRunContext(durableContext(ctx), this, state); !st) {
    runLogger(ctx, &state)
        .Error("结束 run 上下文治理失败", {{"operation", "run_context_finish"}, logging::ErrorAttr(st.error())});
  }
}

}  // namespace velmar::runtime
