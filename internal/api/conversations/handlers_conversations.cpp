// The web UI's conversation endpoints: the list, creation, sidebar order, archive, restore,
// deletion, rename, the office's workspace folder and a team's settings, and the dispatcher of
// every sub-path below "/api/conversations/".
//
// Every change of one stored conversation goes through the store's transactional update, so that
// two changes made at once (a rename and an archive, say) are both kept.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/conversation_payload.h"
#include "internal/api/conversations/routes.h"
#include "internal/api/conversations/turn_limit.h"
#include "internal/api/json_response.h"
#include "internal/api/office_workspace_path.h"
#include "internal/api/read_json.h"
#include "internal/application/teamcreation/creation.h"
#include "internal/application/teamdeletion/deletion.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/runtime/runtime.h"
#include "internal/store/conversation_store.h"
#include "internal/store/run_store.h"
#include "internal/store/turn_history_store.h"
#include "internal/teammanager/manager.h"

namespace velmar::api::conversations {
namespace {

// The trailing slash matters: the bare collection path "/api/conversations" does not match, and
// what is left once the prefix is removed starts directly with the conversation id.
constexpr std::string_view kConversationsPrefix = "/api/conversations/";
// The most conversations one sidebar order may name.
constexpr size_t kMaxSidebarOrderIDs = 1000;

// Body of the creation request. The mode and the template id are handed on as received and are not
// judged here; only a blank WorkspacePath is given a value by the handler.
struct WebUICreateConversationRequest {
  std::string Title;
  std::string CreationMode;
  std::string TeamTemplateID;
  std::string WorkspacePath;
  std::vector<std::string> WorkspaceRoots;
};

// The tag argument carries nothing but a type, so each request struct has its own overload and no
// object is needed to pick one. Since the struct is a template argument of the tag,
// argument-dependent lookup also searches this namespace. The keys are snake_case here, while the
// sidebar and team bodies use camelCase.
constexpr auto JsonFields(std::type_identity<WebUICreateConversationRequest>) {
  using base::JsonField;
  using R = WebUICreateConversationRequest;
  return std::tuple{JsonField("title", &R::Title), JsonField("creation_mode", &R::CreationMode),
                    JsonField("team_template_id", &R::TeamTemplateID),
                    JsonField("workspace_path", &R::WorkspacePath),
                    JsonField("workspace_roots", &R::WorkspaceRoots)};
}

// The place of an id in the list is the position to store, so ["b","a"] gives b position 0 and a
// position 1.
struct SidebarOrderRequest {
  std::vector<std::string> ConversationIDs;
};

constexpr auto JsonFields(std::type_identity<SidebarOrderRequest>) {
  return std::tuple{base::JsonField("conversationIds", &SidebarOrderRequest::ConversationIDs)};
}

struct RenameConversationRequest {
  std::string Title;
};

constexpr auto JsonFields(std::type_identity<RenameConversationRequest>) {
  return std::tuple{base::JsonField("title", &RenameConversationRequest::Title)};
}

struct UpdateConversationWorkspaceRequest {
  std::string WorkspacePath;
};

constexpr auto JsonFields(std::type_identity<UpdateConversationWorkspaceRequest>) {
  return std::tuple{base::JsonField("workspace_path", &UpdateConversationWorkspaceRequest::WorkspacePath)};
}

// A string key that is present counts, even when empty.
struct UpdateConversationTeamRequest {
  // Absent leaves the stored text as it is, while "" clears it; a plain string could not tell the
  // two apart.
  std::optional<std::string> Description;
  std::optional<std::string> CollaborationProtocol;
  // An empty list counts the same as a missing one, meaning no change to the stored types. A list
  // with entries replaces the stored one as a whole and is not merged into it.
  std::vector<domain::TeamAgentConfig> AgentTypes;
  // When true, the template's values are restored and the other fields of the same request are
  // ignored.
  bool RestoreDefaults = false;
};

constexpr auto JsonFields(std::type_identity<UpdateConversationTeamRequest>) {
  using base::JsonField;
  using R = UpdateConversationTeamRequest;
  return std::tuple{JsonField("description", &R::Description),
                    JsonField("collaborationProtocol", &R::CollaborationProtocol),
                    JsonField("agentTypes", &R::AgentTypes), JsonField("restoreDefaults", &R::RestoreDefaults)};
}

void writeConversation(httpserver::ResponseWriter& w, const domain::Conversation& conversation) {
  writeJSON(w, 200, base::Json{{"conversation", conversationPayload(conversation)}});
}

void writeConversationList(httpserver::ResponseWriter& w, const std::vector<domain::Conversation>& conversations) {
  // Built as an explicit array so that a list without conversations is sent as [] and not as null.
  base::Json list = base::Json::array();
  for (const domain::Conversation& c : conversations) list.push_back(conversationPayload(c));
  writeJSON(w, 200, base::Json{{"conversations", std::move(list)}});
}

// A request this endpoint refuses with a text of its own: invalid as asked, unless said otherwise.
void writeRefusal(httpserver::ResponseWriter& w, std::string text,
                  base::ErrorKind kind = base::ErrorKind::kInvalidArgument) {
  writeError(w, base::Error::New(std::move(text), kind));
}

// Decides whether a run blocks archiving. A run that is already being cancelled does not, so a
// team can be archived while such a run winds down.
bool activeForArchive(const domain::Run& run) {
  return run.Status == domain::kRunQueued || run.Status == domain::kRunRunning ||
         run.Status == domain::kRunWaitingPermission;
}

// The wider test, used for deletion: it adds the cancelling state, so a run whose cancellation is
// still under way is cancelled along with the rest when its team goes.
bool unfinished(const domain::Run& run) {
  return activeForArchive(run) || run.Status == domain::kRunCancelling;
}

}  // namespace

// Applies edit inside the store's update, to the conversation the store passes in and not to the
// copy a handler read earlier. A handler must therefore set only its own fields in edit, since
// writing back a whole earlier copy would undo a change made in between. Whatever edit returns is
// not looked at, so a handler that has to refuse does so before calling this.
base::Result<domain::Conversation> ConversationRoutes::changeConversation(const base::Context& ctx,
                                                                          std::string_view id,
                                                                          const ConversationEdit& edit) {
  domain::Conversation changed;
  VELMAR_TRY(conversations_->UpdateConversationParticipants(ctx, id, [&](domain::Conversation c) {
    edit(c);
    // Copied before the move below, which leaves c without a dependable value. The copy reaches
    // the caller only if the update succeeds.
    changed = c;
    return base::Result<domain::Conversation>(std::move(c));
  }));
  return changed;
}

void ConversationRoutes::handleListConversations(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto conversations = conversations_->ListConversations(r.Context());
  if (!conversations) return writeError(w, conversations.error());
  // Newest change first, and the stable sort keeps the store's order among equal times.
  // SidebarOrder plays no part here: it does not affect the order of this answer.
  std::stable_sort(conversations->begin(), conversations->end(),
                   [](const domain::Conversation& a, const domain::Conversation& b) { return b.UpdatedAt < a.UpdatedAt; });
  // Surrounding blanks are dropped but case counts: " only " works as "only", whereas "ONLY" is
  // treated like no filter at all.
  const std::string archived(base::TrimSpace(r.Query("archived")));
  std::vector<domain::Conversation> kept;
  for (domain::Conversation& c : *conversations) {
    const bool is_archived = c.ArchivedAt.has_value();
    // For "only" the left side of the second test is true, so archived conversations stay. For a
    // missing or unknown value it is false, so the unarchived ones stay. "all" keeps both. The
    // flag is read before the move because c must not be relied on afterwards.
    if (archived == "all" || (archived == "only") == is_archived) kept.push_back(std::move(c));
  }
  writeConversationList(w, kept);
}

void ConversationRoutes::handleCreateConversation(httpserver::Request& r, httpserver::ResponseWriter& w) {
  WebUICreateConversationRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  std::string workspace = req.WorkspacePath;
  // Only a blank path becomes "."; a path with text in it is passed on exactly as sent,
  // surrounding blanks included.
  if (base::TrimSpace(workspace).empty()) workspace = ".";
  // The title is not checked here. With AllowAutomaticName set, a blank title leads to a generated
  // name such as 团队1, while a name that is already taken comes back as an error and is answered
  // with 409.
  auto created =
      application::teamcreation::Create(r.Context(), settings_.get(), conversations_.get(), employees_.get(),
                                        {.WorkspacePath = std::move(workspace),
                                         .WorkspaceRoots = std::move(req.WorkspaceRoots),
                                         .Name = std::move(req.Title),
                                         .AllowAutomaticName = true,
                                         .Mode = std::move(req.CreationMode),
                                         .TemplateID = std::move(req.TeamTemplateID)},
                                        *clock_);
  if (!created) return writeError(w, created.error());
  writeConversation(w, *created);
}

// Checks the whole list before the first write, so a refused request leaves every stored position
// as it was. Conversations the list does not name keep the position they had.
void ConversationRoutes::handleUpdateSidebarOrder(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SidebarOrderRequest req;
  if (base::Status read = readJSON(r, req); !read) {
    // Only the error marked kErrBodyNotJSON keeps its own text. Other failures to read the body,
    // such as a string where the list belongs or a lone "{", are answered with this endpoint's
    // wording.
    if (base::Is(read.error(), kErrBodyNotJSON)) return writeError(w, read.error());
    return writeRefusal(w, "排序请求格式无效");
  }
  // A missing key leaves the list empty and is refused here too. 1000 ids pass and 1001 do not;
  // the size is tested before the store is read.
  if (req.ConversationIDs.empty() || req.ConversationIDs.size() > kMaxSidebarOrderIDs) {
    return writeRefusal(w, "请选择需要排序的团队");
  }
  auto conversations = conversations_->ListConversations(r.Context());
  if (!conversations) return writeError(w, conversations.error());
  std::set<std::string, std::less<>> stored;
  for (const domain::Conversation& c : *conversations) stored.insert(c.ID);
  std::set<std::string, std::less<>> seen;
  for (const std::string& id : req.ConversationIDs) {
    // A repeat is looked for before existence, id by id, so ["a","a"] is reported as a duplicate
    // at its second entry. Without this test, the later position would silently overwrite the
    // earlier one.
    if (!seen.insert(id).second) return writeRefusal(w, "排序列表包含重复团队");
    if (!stored.contains(id)) return writeRefusal(w, "排序中的团队已不存在");
  }
  std::vector<domain::Conversation> changed;
  for (size_t i = 0; i < req.ConversationIDs.size(); ++i) {
    const auto order = static_cast<int64_t>(i);
    // UpdatedAt is deliberately left out of the edit: a new sidebar position does not count as a
    // change of the team and must not move it up in the newest-first list.
    auto c = changeConversation(r.Context(), req.ConversationIDs[i],
                                [order](domain::Conversation& c) { c.SidebarOrder = order; });
    if (!c) return writeError(w, c.error());
    changed.push_back(std::move(*c));
  }
  writeConversationList(w, changed);
}

void ConversationRoutes::handleGetConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                               std::string_view id) {
  // Read before the turns, so an unknown id gets the store's own error and the turn history is not
  // asked at all. The conversation is also needed for the payload below.
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  // Only agentId is trimmed; before is handed to the turn store exactly as it arrived in the
  // query.
  const domain::ConversationTurnPageOptions options{.Limit = parseTurnLimit(r),
                                                    .Before = r.Query("before"),
                                                    .AgentID = std::string(base::TrimSpace(r.Query("agentId")))};
  auto page = turn_history_->ListConversationTurnPage(r.Context(), id, options);
  if (!page) return writeError(w, page.error());
  writeJSON(w, 200, conversationTurnPagePayload(*conversation, *page));
}

void ConversationRoutes::handleArchiveConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                   std::string_view id) {
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  // The kind is tested before anything else about the conversation, so the office gets this
  // refusal whatever its runs or archive state.
  if (conversation->Kind != domain::kConversationKindTeam) return writeRefusal(w, "董事长办公室不能归档");
  // Archiving twice is a success without a write: the first archive time stands, and the runs are
  // not looked at again.
  if (conversation->ArchivedAt) return writeConversation(w, *conversation);
  auto runs = runs_->ListRunsByConversation(r.Context(), id);
  if (!runs) return writeError(w, runs.error());
  // Queued, running and permission-waiting runs each block the archive. The kind passed here is
  // what turns the answer into a 409 instead of the 400 of an ordinary refusal.
  if (std::any_of(runs->begin(), runs->end(), activeForArchive)) {
    return writeRefusal(w, "团队仍有员工正在工作或等待授权，请处理后再归档",
                        base::ErrorKind::kFailedPrecondition);
  }
  // Read once and used for both fields, so ArchivedAt and UpdatedAt are equal on a freshly
  // archived team.
  const base::Time at = clock_->Now().UTC();
  auto archived = changeConversation(r.Context(), id, [at](domain::Conversation& c) {
    if (c.ArchivedAt) return;  // archived meanwhile: that time stands
    c.ArchivedAt = at;
    c.UpdatedAt = at;
  });
  if (!archived) return writeError(w, archived.error());
  writeConversation(w, *archived);
}

void ConversationRoutes::handleRestoreConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                   std::string_view id) {
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  if (conversation->Kind != domain::kConversationKindTeam) return writeRefusal(w, "董事长办公室不需要恢复");
  // Restoring a team that is not archived succeeds and returns it unchanged, UpdatedAt included.
  if (!conversation->ArchivedAt) return writeConversation(w, *conversation);
  const base::Time at = clock_->Now().UTC();
  // Moving UpdatedAt along with the reset brings the restored team to the front of the
  // newest-first list, unless another one has changed later.
  auto restored = changeConversation(r.Context(), id, [at](domain::Conversation& c) {
    // Tested again on the conversation as it is inside the update: if it was restored since the
    // read above, its UpdatedAt is not moved a second time.
    if (!c.ArchivedAt) return;
    c.ArchivedAt.reset();
    c.UpdatedAt = at;
  });
  if (!restored) return writeError(w, restored.error());
  writeConversation(w, *restored);
}

// The team's runs that have not finished are cancelled once the team is gone, so that no agent
// works on for a deleted team and none of their final writes (which the store now refuses) is
// left half-done.
void ConversationRoutes::handleDeleteConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  std::string_view id) {
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  if (conversation->Kind != domain::kConversationKindTeam) return writeRefusal(w, "不能删除董事长办公室");
  // The ids have to be gathered before the deletion, because the runs disappear from the store
  // together with their team and could not be listed afterwards.
  std::vector<domain::ID> unfinished_runs;
  if (auto runs = runs_->ListRunsByConversation(r.Context(), id)) {
    for (const domain::Run& run : *runs) {
      if (unfinished(run)) unfinished_runs.push_back(run.ID);
    }
  }
  auto deleted = application::teamdeletion::DeleteByConversationID(r.Context(), conversations_.get(),
                                                                   employees_.get(), id);
  // A failed deletion returns before any cancel is called, so the agents of a team that still
  // exists keep working.
  if (!deleted) return writeError(w, deleted.error());
  for (const domain::ID& run_id : unfinished_runs) {
    // Cancelling goes through the tracker, not the store. A run for which it returns an empty
    // function is skipped, since calling an empty function is not allowed.
    if (base::CancelFunc cancel = tracker_->GetRunCancel(run_id)) cancel();
  }
  // The engine is optional, so it is tested before its session for this conversation is dropped.
  if (engine_) engine_->DeleteSession(id);
  writeJSON(w, 200, base::Json{{"status", "deleted"}});
}

void ConversationRoutes::handleRenameConversation(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  std::string_view id) {
  RenameConversationRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  const std::string title(base::TrimSpace(req.Title));
  if (title.empty()) return writeRefusal(w, "请输入团队名称");
  const base::Time at = clock_->Now().UTC();
  // Title and Team.Name are set together so that both show the same name. The manual mark replaces
  // whatever source the name had, for instance auto_pending after automatic naming.
  auto renamed = changeConversation(r.Context(), id, [&](domain::Conversation& c) {
    c.Title = title;
    c.Team.Name = title;
    c.NameSource = domain::kNameSourceManual;
    c.UpdatedAt = at;
  });
  if (!renamed) return writeError(w, renamed.error());
  writeConversation(w, *renamed);
}

void ConversationRoutes::handleUpdateConversationWorkspace(httpserver::Request& r,
                                                           httpserver::ResponseWriter& w,
                                                           std::string_view id) {
  UpdateConversationWorkspaceRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  // Resolved before the conversation is read, so a blank, missing or non-folder path is answered
  // with its own error even when the id is unknown or belongs to a team.
  auto workspace = resolveOfficeWorkspacePath(req.WorkspacePath);
  if (!workspace) return writeError(w, workspace.error());
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  // The reverse of the kind test in archive, restore and delete: here only the office is accepted
  // and a team is refused.
  if (conversation->Kind != domain::kConversationKindCompany) return writeRefusal(w, "只能修改董事长办公室路径");
  const base::Time at = clock_->Now().UTC();
  auto changed = changeConversation(r.Context(), id, [&](domain::Conversation& c) {
    // What is stored is the resolved path, not the text sent: a folder sent with blanks around it
    // and "/." at its end is kept in its plain form.
    c.WorkspacePath = *workspace;
    c.UpdatedAt = at;
  });
  if (!changed) return writeError(w, changed.error());
  writeConversation(w, *changed);
}

void ConversationRoutes::handleUpdateConversationTeam(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                      std::string_view id) {
  UpdateConversationTeamRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  auto conversation = conversations_->GetConversation(r.Context(), id);
  if (!conversation) return writeError(w, conversation.error());
  // An update must carry at least one of the four. An empty description passes, as a present key
  // counts, but an empty agentTypes list does not.
  if (!req.Description && !req.CollaborationProtocol && req.AgentTypes.empty() && !req.RestoreDefaults) {
    return writeRefusal(w, "没有需要更新的字段");
  }
  const base::Time at = clock_->Now().UTC();
  // Assigned in both branches below, by whichever update runs; the refusals inside them return
  // before it is used.
  base::Result<domain::Conversation> changed;
  if (req.RestoreDefaults) {
    // A template id of nothing but blanks counts as none, and then there are no defaults to go
    // back to.
    const std::string template_id(base::TrimSpace(conversation->Team.TeamTemplateID));
    if (template_id.empty()) return writeRefusal(w, "自由创建的团队没有模版默认值");
    const teammanager::Manager manager(settings_.get());
    auto config = manager.Resolve(r.Context(), template_id);
    if (!config) return writeRefusal(w, "template not found: " + conversation->Team.TeamTemplateID);
    auto team = manager.ConversationTeamFromConfig(r.Context(), *config);
    if (!team) return writeError(w, team.error());
    // Copies just the four fields that a template defines. The team's name, its template id and
    // its participants stay, so a renamed team keeps its new name after a restore.
    changed = changeConversation(r.Context(), id, [&](domain::Conversation& c) {
      c.Team.Description = team->Description;
      c.Team.CollaborationProtocol = team->CollaborationProtocol;
      c.Team.LeaderAgentType = team->LeaderAgentType;
      c.Team.AgentTypes = team->AgentTypes;
      c.UpdatedAt = at;
    });
  } else {
    for (const domain::TeamAgentConfig& entry : req.AgentTypes) {
      // A limit of zero or less is not compared with the present staff, so maxCount 0 is accepted
      // even with two people in the post.
      if (entry.MaxCount <= 0) continue;
      // Trimmed for counting only: " 003 " is matched with participants of type 003, while the
      // refusal quotes the type as it was sent.
      const std::string_view type = base::TrimSpace(entry.Type);
      const auto count = std::count_if(conversation->Participants.begin(), conversation->Participants.end(),
                                       [&](const domain::ConversationAgent& p) { return p.Type == type; });
      // A limit equal to the present number is allowed. With two participants of type 003,
      // maxCount 2 passes and maxCount 1 is refused.
      if (count > entry.MaxCount) {
        return writeRefusal(w, "岗位 " + entry.Type + " 当前有 " + std::to_string(count) +
                                   " 人，不能将上限设为 " + std::to_string(entry.MaxCount));
      }
    }
    // The loop above has finished by now, so one entry over its limit refuses the whole request
    // and the texts sent with it are not stored either.
    changed = changeConversation(r.Context(), id, [&](domain::Conversation& c) {
      if (req.Description) c.Team.Description = *req.Description;
      if (req.CollaborationProtocol) c.Team.CollaborationProtocol = *req.CollaborationProtocol;
      if (!req.AgentTypes.empty()) c.Team.AgentTypes = req.AgentTypes;
      c.UpdatedAt = at;
    });
  }
  if (!changed) return writeError(w, changed.error());
  // The answer shows the conversation as read back after the update; the value in changed serves
  // only to report failure.
  auto reread = conversations_->GetConversation(r.Context(), id);
  if (!reread) return writeError(w, reread.error());
  writeConversation(w, *reread);
}

// Splits the path after the prefix into id and action and looks the pair up with the method in a
// table. "c1/archive" gives the id c1 and the action "archive", and a plain "c1" gives an empty
// action. Whatever matches no row gets the plain not-found answer, so a known path with the wrong
// method does too.
void ConversationRoutes::handleConversationAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  std::string_view rest = r.Path();
  if (!rest.starts_with(kConversationsPrefix)) return httpserver::WriteNotFound(w);
  rest.remove_prefix(kConversationsPrefix.size());
  if (rest.empty()) return httpserver::WriteNotFound(w);
  const std::vector<std::string_view> segments = base::Split(rest, '/');
  const std::string id(segments[0]);
  // Must come before the segment check below, because "c1/employees/draft" has three segments and
  // would be turned away there. Without a hiring handler, or with another method, these paths fall
  // through and end as not found.
  if (hiring_ && segments.size() >= 2 && segments[1] == "employees") {
    if (r.Method() == "GET" && segments.size() == 3 && segments[2] == "draft") {
      return hiring_->HandleConversationEmployeeDraft(r, w, id);
    }
    if (r.Method() == "POST" && segments.size() == 2) return hiring_->HandleCreateConversationEmployee(r, w, id);
  }
  const std::string_view action = segments.size() == 2 ? segments[1] : std::string_view();
  // "c1/" splits into "c1" and an empty segment. It is refused here, as its empty action would
  // otherwise look the same as the bare id.
  if (segments.size() > 2 || (segments.size() == 2 && action.empty())) return httpserver::WriteNotFound(w);

  using ActionHandler =
      void (ConversationRoutes::*)(httpserver::Request&, httpserver::ResponseWriter&, std::string_view);
  // One table line per method and action. All handlers share one signature, so a new action needs
  // only a row here and a member function that takes the id.
  struct Row {
    std::string_view method;
    std::string_view action;  // "" for the conversation itself
    ActionHandler handle;
  };
  static constexpr Row kRows[] = {
      {"GET", "", &ConversationRoutes::handleGetConversation},
      {"GET", "events", &ConversationRoutes::handleConversationEvents},
      {"DELETE", "", &ConversationRoutes::handleDeleteConversation},
      {"POST", "archive", &ConversationRoutes::handleArchiveConversation},
      {"POST", "restore", &ConversationRoutes::handleRestoreConversation},
      {"PATCH", "workspace", &ConversationRoutes::handleUpdateConversationWorkspace},
      {"PATCH", "team", &ConversationRoutes::handleUpdateConversationTeam},
      {"PATCH", "", &ConversationRoutes::handleRenameConversation},
      {"POST", "messages", &ConversationRoutes::handleCreateMessage},
      {"POST", "pending-inputs", &ConversationRoutes::handleCreatePendingInput},
      {"POST", "runs", &ConversationRoutes::handleCreateRun},
      {"POST", "self-review", &ConversationRoutes::handleCreateSelfReview},
      {"POST", "compress", &ConversationRoutes::handleCreateContextCompression},
  };
  for (const Row& row : kRows) {
    // A row with an empty action answers only for the bare id. Method and action are compared
    // exactly, so case matters.
    if (row.method == r.Method() && row.action == action && (segments.size() == 1) == row.action.empty()) {
      return (this->*row.handle)(r, w, id);
    }
  }
  httpserver::WriteNotFound(w);
}

}  // namespace velmar::api::conversations
