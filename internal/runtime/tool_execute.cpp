// One tool call of a batch: the look-up, the agent's tool set, the user's consent, the execution
// record, and one more attempt after the user granted the resources a tool asked for.
#include <array>
#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/observability/service.h"
#include "internal/runtime/permission_grants.h"
#include "internal/runtime/permission_wait.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/span_outcome.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_mode.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::runtime {
namespace {

// Fallback texts for a refusal whose decision gives no reason; a reason that comes with the
// decision takes their place.
constexpr std::string_view kAskRejected = "工具调用未被授权";
constexpr std::string_view kResourcesRejected = "资源访问未被授权";
constexpr std::string_view kNoPermissionService = "缺少权限服务";

domain::ToolResult errorResult(const domain::ToolCall& call, std::string text) {
  return {.ToolCallID = call.ID, .Name = call.Name, .Content = std::move(text), .IsError = true};
}

std::string messageText(const domain::Message& message) {
  std::string text;
  // Empty text blocks are skipped before the separator is written, so they leave no blank lines.
  // Blocks "a", "" and "b" give "a\nb".
  for (const domain::ContentBlock& block : message.Content) {
    if (block.Type != domain::kContentText || block.Text.empty()) continue;
    if (!text.empty()) text += '\n';
    text += block.Text;
  }
  return text;
}

std::string_view firstWord(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  // When no space follows the word, find_first_of returns npos and substr takes the whole rest.
  // The result is a view into the caller's buffer, which must outlive it.
  return text.substr(0, text.find_first_of(kSpace));
}

std::string_view trimTrailingPunctuation(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kTrailing = {":", "：", ",", "，", "。", ".", "!", "！", "?", "？"};
  // Repeats until a whole pass removes nothing, because taking off one mark can expose another
  // that stands earlier in the table. For "plan:。" the first pass removes "。", the second ":", and
  // the third ends the loop. Whole marks are compared and cut by their byte length, so a
  // multi-byte mark is never split.
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view mark : kTrailing) {
      if (text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        trimmed = true;
      }
    }
  }
  return text;
}

domain::PermissionToolSpec permissionToolSpec(const toolapi::Spec& spec) {
  return {.Name = spec.Name, .Description = spec.Description, .Parameters = spec.Parameters,
          .PermissionMode = spec.PermissionMode};
}

base::AnyJson resourcesJson(const std::vector<domain::PermissionResource>& resources) {
  return base::ToAnyJson(base::ToJson(resources));
}

bool grantsTool(const std::vector<domain::PermissionResource>& grants, std::string_view name) {
  // Kind and name must both match: a grant of another kind that happens to carry this tool name
  // does not let the tool skip its question.
  return std::ranges::any_of(grants, [&](const domain::PermissionResource& r) {
    return r.Kind == domain::kPermissionResourceTool && r.Tool == name;
  });
}

}  // namespace

// Yields at most one name, taken from a leading slash word in the user message that triggered the
// run. "/review: the diff" gives "review"; a message that starts with any other word, or with a
// bare "/" or "/:", gives nothing.
std::vector<std::string> Runtime::explicitSkillNames(const domain::AgentState& state) const {
  if (state.TriggerMessageID.empty()) return {};
  for (const domain::Message& message : state.Messages) {
    if (message.ID != state.TriggerMessageID || message.Role != domain::kRoleUser) continue;
    // word and name are views into this string, so it has to be a named local, and the name is
    // copied into its own string before returning.
    const std::string text = messageText(message);
    std::string_view word = firstWord(text);
    if (!word.starts_with('/')) return {};
    word.remove_prefix(1);
    const std::string_view name = trimTrailingPunctuation(base::TrimSpace(word));
    if (name.empty()) return {};
    return {std::string(name)};
  }
  return {};
}

// The caller gets its own list as of this moment; grants added to the run later do not appear in
// it.
std::vector<domain::PermissionResource> Runtime::permissionGrantsForRun(std::string_view run_id) const {
  if (run_id.empty()) return {};
  auto grants = runPermissionGrants_.Load(run_id);
  return grants ? (*grants)->Resources() : std::vector<domain::PermissionResource>{};
}

void Runtime::addRunPermissionGrants(std::string_view run_id, const std::vector<domain::PermissionResource>& resources) {
  // Without a run ID there is nothing to attach the grants to, and an empty list should not create
  // a set for the run.
  if (run_id.empty() || resources.empty()) return;
  runPermissionGrants_.LoadOrStore(run_id, std::make_shared<runPermissionGrantSet>())->Add(resources);
}

base::Result<toolapi::Execution> Runtime::toolExecution(const base::Context& ctx,
                                                        const domain::AgentState& state,
                                                        const domain::ToolCall& call) {
  // Collects what the tool may see from the run's state. The grants are read here, so a run-wide
  // approval has to be stored before this call to be included; an approval for one call is not in
  // them and is merged in by executeTool.
  toolapi::Execution execution;
  execution.Call = call;
  execution.Conversation = state.Conversation;
  execution.AgentConfig = state.AgentConfig;
  execution.WorkspacePath = state.Conversation.WorkspacePath;
  execution.WorkspaceRoots = state.Conversation.WorkspaceRoots;
  execution.ExplicitSkillNames = explicitSkillNames(state);
  execution.ToolPermissionMode = state.ToolPermissionMode;
  execution.PermissionGrants = permissionGrantsForRun(state.Run.ID);
  execution.RunID = state.Run.ID;
  execution.TurnSource = state.TurnSource;
  // A snapshot of the run takes precedence over the settings store, so its proxy is used without
  // reading current settings. The store is asked only when there is no snapshot, and a failed read
  // fails the call instead of falling back to the defaults. Skill entries are filled in only from
  // a snapshot.
  if (auto frozen = snapshot(state)) {
    execution.SkillEntries = frozen->SkillEntries;
    execution.Proxy = frozen->Settings.Proxy;
  } else if (options_.Stores.Complete()) {
    auto settings = options_.Stores.Settings->GetSettings(ctx);
    if (!settings) return base::Fail(base::Error::Wrap("读取设置失败", settings.error()));
    execution.Proxy = settings->Proxy;
  } else {
    execution.Proxy = domain::DefaultSettings().Proxy;
  }
  return execution;
}

base::Result<domain::ToolResult> Runtime::executeObservedTool(const base::Context& ctx,
                                                              const toolapi::Tool& tool, int attempt,
                                                              const toolapi::Execution& execution) {
  auto [span_ctx, span] = observability::Start(options_.Observer, ctx, "tool.execute",
                                               {.Kind = "tool_execute",
                                                .Attributes = {{"velmar.tool_name", execution.Call.Name},
                                                               {"velmar.tool_call_id", execution.Call.ID},
                                                               {"velmar.execution_attempt", attempt}}});
  // The tool runs under the span's context, not the caller's, so that work it traces can be
  // attached to this attempt.
  base::Result<domain::ToolResult> result = tool.Execute(span_ctx, execution);
  // The error is copied so that the outcome can be worked out while result goes back to the caller
  // untouched; executeTool still needs the original error to find the resources asked for.
  std::optional<base::Error> err;
  if (!result) {
    err = result.error();
    if (toolapi::RequiredPermissions(*err)) span->SetAttributes({{"velmar.permission_required", true}});
  }
  const Outcome outcome = observedToolOutcome(span_ctx, err, result ? *result : domain::ToolResult{});
  span->End(outcome.Status, outcome.ErrorType, std::nullopt);
  return result;
}

base::Status Runtime::enterPermissionWait(const base::Context& ctx, domain::AgentState& state,
                                          toolRunCoordinator* coordinator) {
  if (coordinator == nullptr) return setRunStatus(ctx, state, domain::kRunWaitingPermission);
  // Calls sharing a coordinator may wait at the same time, so the run changes status only for the
  // first one in and the last one out. With two waiting, the count goes 0, 1, 2 and only the first
  // step writes the waiting status. The status is set under the lock so that its writes follow the
  // order of the count.
  std::lock_guard lock(coordinator->mu);
  if (coordinator->pendingPermissions++ > 0) return base::Ok();
  return setRunStatus(ctx, state, domain::kRunWaitingPermission);
}

base::Status Runtime::leavePermissionWait(const base::Context& ctx, domain::AgentState& state,
                                          toolRunCoordinator* coordinator) {
  if (coordinator == nullptr) return setRunStatus(ctx, state, domain::kRunRunning);
  std::lock_guard lock(coordinator->mu);
  if (coordinator->pendingPermissions > 0) --coordinator->pendingPermissions;
  // Another call is still waiting for an answer, so the run stays in the waiting status. Going
  // from 2 to 1 returns here; going from 1 to 0 sets it back to running.
  if (coordinator->pendingPermissions > 0) return base::Ok();
  return setRunStatus(ctx, state, domain::kRunRunning);
}

base::Result<domain::PermissionDecision> Runtime::decideTool(const base::Context& ctx, domain::AgentState& state,
                                                             toolRunCoordinator* coordinator,
                                                             const std::vector<domain::PermissionResource>& resources,
                                                             const PermissionAsk& ask) {
  // One ID links the question to its answer: the same request.ID goes into the required event, the
  // request given to the service and the closing event.
  const domain::PermissionRequest request{.ID = domain::NewID("perm"),
                                          .RunID = state.Run.ID,
                                          .ConversationID = state.Run.ConversationID,
                                          .AgentID = state.Run.AgentID,
                                          .ToolCall = ask.call,
                                          .ToolSpec = permissionToolSpec(ask.spec),
                                          .Resources = resources,
                                          .Justification = std::string(base::TrimSpace(ask.justification)),
                                          .WorkspacePath = state.Conversation.WorkspacePath,
                                          .CreatedAt = Clock().Now().UTC()};
  VELMAR_TRY(publish(ctx, domain::kEventToolPermissionRequired, state.Run.ID,
                     {{"permissionId", request.ID},
                      {"toolCallId", ask.call.ID},
                      {"name", ask.call.Name},
                      {"arguments", base::ToAnyJson(ask.call.Arguments)},
                      {"toolSpec", base::ToAnyJson(base::ToJson(request.ToolSpec))},
                      {"resources", resourcesJson(resources)},
                      {"justification", request.Justification}}));
  // Without a service the question ends as a refusal, not an error. The required event is already
  // out, but the run never enters the wait and no approved or rejected event follows.
  if (!options_.Permissions)
    return domain::PermissionDecision{.Allowed = false, .Reason = std::string(kNoPermissionService)};

  VELMAR_TRY(enterPermissionWait(ctx, state, coordinator));
  auto [span_ctx, span] = observability::Start(
      options_.Observer, ctx, "permission.wait",
      {.Kind = "permission",
       .Attributes = {{"velmar.tool_name", ask.call.Name}, {"velmar.tool_call_id", ask.call.ID}}});
  auto end_wait = beginObservedPermissionWait(ctx);
  base::Result<domain::PermissionDecision> decision = options_.Permissions->Decide(span_ctx, request);
  // The wait ends as soon as the decision is back, before the outcome is examined, so it ends for
  // a failed decision as well.
  end_wait();
  if (decision) {
    span->SetAttributes({{"velmar.permission_allowed", decision->Allowed},
                         {"velmar.permission_scope", decision->Scope}});
    const Outcome outcome = decision->Allowed ? observedOutcome(std::nullopt)
                                              : Outcome{observability::kStatusFailed, "permission_denied"};
    span->End(outcome.Status, outcome.ErrorType, std::nullopt);
  } else {
    span->SetAttributes({{"velmar.permission_allowed", false}, {"velmar.permission_scope", ""}});
    endSpan(*span, decision.error());
  }
  // Runs before the decision's error is looked at: returning earlier would leave the pending count
  // raised and the run shown as waiting. If both steps failed, the decision's error is the one
  // returned.
  auto left = leavePermissionWait(ctx, state, coordinator);
  if (!decision) return decision;
  if (!left) return base::Fail(left.error());

  // An approval without a scope covers this call only. Filling it in before publishing gives the
  // event a definite scope, and executeTool stores nothing for the run.
  if (decision->Allowed && decision->Scope.empty()) decision->Scope = std::string(domain::kPermissionScopeOnce);
  VELMAR_TRY(publish(ctx,
                     decision->Allowed ? domain::kEventToolPermissionApproved : domain::kEventToolPermissionRejected,
                     state.Run.ID,
                     {{"permissionId", request.ID},
                      {"toolCallId", ask.call.ID},
                      {"name", ask.call.Name},
                      {"reason", decision->Reason},
                      {"scope", decision->Scope}}));
  return decision;
}

domain::ToolResult Runtime::executeTool(const base::Context& ctx, domain::AgentState& state,
                                        toolRunCoordinator* coordinator, const domain::ToolCall& call) {
  // Every failure below becomes an error result for this call, since the function has no other way
  // to report one. The shared pointers to registry and tool are held to the end, so both outlive a
  // long wait for the user.
  const std::shared_ptr<const toolapi::Registry> registry = Tools();
  if (!registry) return errorResult(call, "没有可用的工具注册表");
  const std::shared_ptr<const toolapi::Tool> tool = registry->Get(call.Name);
  if (!tool) return errorResult(call, "工具 " + base::Quote(call.Name) + " 未注册");
  if (!agentAllowsTool(state, call.Name)) {
    return errorResult(call, "Agent " + state.AgentConfig.ID + " 未启用工具 " + base::Quote(call.Name));
  }

  const toolapi::Spec spec = tool->Spec();
  const bool full_access = toolapi::IsFullAccess(state.ToolPermissionMode);
  std::vector<domain::PermissionResource> approved;
  // The user is asked up front only if the tool's mode says so, the run lacks full access and no
  // earlier run-wide approval names this tool.
  if (spec.PermissionMode == toolapi::kPermissionAsk && !full_access &&
      !grantsTool(permissionGrantsForRun(state.Run.ID), call.Name)) {
    const std::vector<domain::PermissionResource> asked = {
        {.Kind = std::string(domain::kPermissionResourceTool), .Tool = call.Name}};
    auto decision = decideTool(ctx, state, coordinator, asked, {call, spec, spec.Description});
    if (!decision) return errorResult(call, decision.error().Text());
    if (!decision->Allowed) {
      return errorResult(call, decision->Reason.empty() ? std::string(kAskRejected) : decision->Reason);
    }
    // Only the run scope is remembered for later calls. This has to come before toolExecution,
    // which reads the stored grants.
    if (decision->Scope == domain::kPermissionScopeRun) addRunPermissionGrants(state.Run.ID, asked);
    // Kept for any scope, because an approval for this call alone is stored nowhere else.
    approved = asked;
  }

  auto execution = toolExecution(ctx, state, call);
  if (!execution) return errorResult(call, execution.error().Text());
  // The tool's own question for the same resource (a turn from outside the company) is answered.
  execution->PermissionGrants = mergePermissionResources(std::move(execution->PermissionGrants), approved);
  auto result = executeObservedTool(ctx, *tool, 1, *execution);
  if (result) return *result;

  // A tool may find out only while running that it needs more resources. With full access no
  // question follows, and the error is returned as the result.
  if (auto required = toolapi::RequiredPermissions(result.error()); required && !full_access) {
    auto decision = decideTool(ctx, state, coordinator, required->Resources, {call, spec, required->Justification});
    if (!decision) return errorResult(call, decision.error().Text());
    if (!decision->Allowed) {
      return errorResult(call, decision->Reason.empty() ? std::string(kResourcesRejected) : decision->Reason);
    }
    if (decision->Scope == domain::kPermissionScopeRun) addRunPermissionGrants(state.Run.ID, required->Resources);
    // The grants are added to the execution of the first attempt, so a tool approval given for
    // this call alone still holds in the second.
    execution->PermissionGrants = mergePermissionResources(std::move(execution->PermissionGrants), required->Resources);
    // This is the last attempt: if the tool asks for yet another resource, its error becomes the
    // result and the user is not asked again.
    result = executeObservedTool(ctx, *tool, 2, *execution);
    if (result) return *result;
  }
  return errorResult(call, result.error().Text());
}

}  // namespace velmar::runtime
