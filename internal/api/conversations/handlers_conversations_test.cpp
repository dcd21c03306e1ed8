// The web UI's conversation endpoints over a real loopback socket and a real state.db.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"

namespace velmar::api::conversations {
namespace {

using store::testing::At;
using store::testing::MakeConversation;
using store::testing::MakeRun;
using assembly::testing::Answer;

// Prepares conversations and runs directly in the store and then goes through the endpoints, so a
// test can compare the answer with what is really stored.
class ConversationEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  // An archived conversation gets the same time for ArchivedAt and UpdatedAt. EXPECT is used
  // because ASSERT returns without a value and so does not compile in a function that returns one.
  domain::Conversation Add(const std::string& id, int64_t updated, bool archived = false) {
    domain::Conversation c = MakeConversation(id);
    c.UpdatedAt = At(updated);
    if (archived) c.ArchivedAt = At(updated);
    EXPECT_TRUE(store_->CreateConversation({}, c));
    return c;
  }
  void AddOffice() {
    domain::Conversation office = MakeConversation("office");
    office.Kind = domain::kConversationKindCompany;
    ASSERT_TRUE(store_->CreateConversation({}, office));
  }
  // For conversations that must exist, as it takes the value without testing for an error. Tests
  // that expect absence ask the store directly.
  domain::Conversation Stored(const std::string& id) { return store_->GetConversation({}, id).value(); }
  // Keeps the order of the answer, so comparing the result checks the sorting as well as the
  // contents.
  std::vector<std::string> IDs(const Answer& a) {
    std::vector<std::string> ids;
    for (const base::Json& c : a.json["conversations"]) ids.push_back(c["id"].get<std::string>());
    return ids;
  }
  // Takes the body as raw text, which lets a test send broken JSON such as "{" or a value of the
  // wrong type.
  Answer Send(std::string_view method, const std::string& target, const std::string& body) {
    return Call(method, target, body);
  }
};

// The archived conversation lies between the other two in time, so "all" must sort it into the
// middle instead of adding it at an end.
TEST_F(ConversationEndpointsTest, ListNewestFirstByArchiveFilter) {
  Add("old", 1);
  Add("new", 3);
  Add("gone", 2, true);
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {"new", "old"}},
      {"?archived=only", {"gone"}},
      {"?archived=%20only%20", {"gone"}},
      {"?archived=all", {"new", "gone", "old"}},
      {"?archived=ONLY", {"new", "old"}},
  };
  for (const auto& [query, want] : cases) {
    Answer a = Get("/api/conversations" + query);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(IDs(a), want) << query;
  }
  // Once the only archived conversation is gone, the filter matches nothing. The whole body is
  // compared, to tell an empty array from null.
  ASSERT_TRUE(store_->DeleteConversation({}, "gone"));
  EXPECT_EQ(Get("/api/conversations?archived=only").body, "{\"conversations\":[]}\n");
}

// A title of one blank gets a generated name that is marked as pending, while an explicit name can
// be used only once: the second 研发 is a conflict, 409.
TEST_F(ConversationEndpointsTest, CreateNamesABlankTitleAndRefusesARepeatedName) {
  const std::string ws = ws_.string();
  Answer created = Post("/api/conversations", {{"title", " "}, {"creation_mode", "empty"}, {"workspace_path", ws}});
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.json["conversation"]["title"], "团队1");
  EXPECT_EQ(created.json["conversation"]["nameSource"], "auto_pending");

  Answer named = Post("/api/conversations", {{"title", "研发"}, {"creation_mode", "empty"}, {"workspace_path", ws}});
  ASSERT_EQ(named.status, 200) << named.body;
  Answer again = Post("/api/conversations", {{"title", "研发"}, {"creation_mode", "empty"}, {"workspace_path", ws}});
  EXPECT_EQ(again.status, 409);
  EXPECT_TRUE(again.Error().starts_with("团队名称已存在")) << again.Error();
  // The unknown mode is refused with 400 and the text asking for an empty team or a template.
  Answer mode = Post("/api/conversations", {{"title", "x"}, {"creation_mode", "x"}});
  EXPECT_EQ(mode.status, 400);
  EXPECT_EQ(mode.Error(), "请选择空团队或团队模版");
}

TEST_F(ConversationEndpointsTest, SidebarOrderStoresPositionsOnlyWhenTheWholeListIsValid) {
  Add("a", 1);
  Add("b", 2);
  const std::string route = "/api/conversations/sidebar-order";
  std::string thousand_and_one = "[";
  // Runs from 0 to 1000 inclusive, which makes 1001 entries, one over the limit. All are "a", so
  // the list is full of duplicates as well; the size refusal expected for it shows that the size
  // is tested first.
  for (int i = 0; i <= 1000; ++i) thousand_and_one += std::string(i ? "," : "") + "\"a\"";
  thousand_and_one += "]";
  // ["b","a","b"] has its repeat apart from the first entry, so comparing neighbours alone would
  // miss it. "{}" shows that a missing key is treated like an empty list.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"conversationIds":["a","a"]})", "排序列表包含重复团队"},
      {R"({"conversationIds":["b","a","b"]})", "排序列表包含重复团队"},
      {R"({"conversationIds":[]})", "请选择需要排序的团队"},
      {"{}", "请选择需要排序的团队"},
      {R"({"conversationIds":)" + thousand_and_one + "}", "请选择需要排序的团队"},
      {R"({"conversationIds":["b","nope"]})", "排序中的团队已不存在"},
      {R"({"conversationIds":"a"})", "排序请求格式无效"},
      {"{", "排序请求格式无效"},
  };
  for (const auto& [body, want] : refusals) {
    Answer a = Send("PUT", route, body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.Error(), want) << body;
  }
  // In the list ["b","nope"] the valid b comes first. That b still has no position shows that
  // nothing is written before the whole list has passed.
  EXPECT_FALSE(Stored("a").SidebarOrder);
  EXPECT_FALSE(Stored("b").SidebarOrder);

  Answer ordered = Send("PUT", route, R"({"conversationIds":["b","a"]})");
  ASSERT_EQ(ordered.status, 200) << ordered.body;
  EXPECT_EQ(IDs(ordered), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ordered.json["conversations"][0]["sidebarOrder"], 0);
  EXPECT_EQ(ordered.json["conversations"][1]["sidebarOrder"], 1);
  EXPECT_EQ(Stored("b").SidebarOrder, 0);
  EXPECT_EQ(Stored("a").SidebarOrder, 1);
  // Reordering must leave UpdatedAt alone, otherwise it would also change the newest-first order
  // of the list.
  EXPECT_EQ(Stored("a").UpdatedAt, At(1));
  EXPECT_EQ(IDs(Get("/api/conversations")), (std::vector<std::string>{"b", "a"}));
}

TEST_F(ConversationEndpointsTest, ArchiveAndRestore) {
  Add("t", 1);
  // The running run blocks the archive with a 409, and the conversation must stay unarchived.
  ASSERT_TRUE(store_->CreateRun({}, MakeRun("r1", "t", "dev", "", domain::kRunRunning, At(2))));
  Answer busy = Post("/api/conversations/t/archive", nullptr);
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.Error(), "团队仍有员工正在工作或等待授权，请处理后再归档");
  EXPECT_FALSE(Stored("t").ArchivedAt);

  // The same run, now being cancelled, no longer stands in the way.
  domain::Run run = store_->GetRun({}, "r1").value();
  run.Status = domain::kRunCancelling;
  ASSERT_TRUE(store_->UpdateRun({}, run));
  Answer archived = Post("/api/conversations/t/archive", nullptr);
  ASSERT_EQ(archived.status, 200) << archived.body;
  EXPECT_FALSE(archived.json["conversation"]["archivedAt"].is_null());
  const domain::Conversation first = Stored("t");
  ASSERT_TRUE(first.ArchivedAt);
  // Both times come from one reading of the clock, so they have to be equal.
  EXPECT_EQ(first.UpdatedAt, *first.ArchivedAt);

  Answer twice = Post("/api/conversations/t/archive", nullptr);
  ASSERT_EQ(twice.status, 200);
  // Compares the whole conversation: a second archive may change nothing, neither the archive time
  // nor UpdatedAt.
  EXPECT_EQ(Stored("t"), first);

  Answer restored = Post("/api/conversations/t/restore", nullptr);
  ASSERT_EQ(restored.status, 200);
  EXPECT_TRUE(restored.json["conversation"]["archivedAt"].is_null());
  EXPECT_FALSE(Stored("t").ArchivedAt);
  // Restoring a team that is no longer archived is a success too, not an error.
  EXPECT_EQ(Post("/api/conversations/t/restore", nullptr).status, 200);

  Answer missing = Post("/api/conversations/nope/archive", nullptr);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Error(), "not found");
}

// "old" has two active runs but is named once, "new" counts through a cancelling run, "idle" has
// only finished ones, and "shelved" is left out because it is archived although its run is going
// on. The answer is newest first: "new" at time 3, then "old" at time 1.
TEST_F(ConversationEndpointsTest, ActiveRunsNameEachUnarchivedConversationAtWorkOnce) {
  EXPECT_EQ(Get("/api/company/active-runs").body, "{\"conversationIds\":[]}\n");
  Add("old", 1);
  Add("new", 3);
  Add("idle", 4);
  Add("shelved", 5, true);
  const std::pair<std::string, std::string_view> runs[] = {
      {"old", domain::kRunQueued},          {"old", domain::kRunWaitingPermission}, {"new", domain::kRunCancelling},
      {"idle", domain::kRunCompleted},      {"idle", domain::kRunFailed},           {"shelved", domain::kRunRunning},
  };
  // The counter gives each run an id and a time of its own, r1 to r6.
  int n = 0;
  for (const auto& [conversation, status] : runs) {
    ++n;
    ASSERT_TRUE(store_->CreateRun({}, MakeRun("r" + std::to_string(n), conversation, "dev", "", status, At(n))));
  }
  Answer a = Get("/api/company/active-runs");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json["conversationIds"], base::Json({"new", "old"}));
}

// The office is neither archived nor busy here, so each refusal can come only from its kind. It
// must still be in the store at the end.
TEST_F(ConversationEndpointsTest, TheOfficeIsNeitherArchivedRestoredNorDeleted) {
  AddOffice();
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"POST", "/api/conversations/office/archive", "董事长办公室不能归档"},
      {"POST", "/api/conversations/office/restore", "董事长办公室不需要恢复"},
      {"DELETE", "/api/conversations/office", "不能删除董事长办公室"},
  };
  for (const auto& [method, target, want] : cases) {
    Answer a = Call(method, target);
    EXPECT_EQ(a.status, 400) << target;
    EXPECT_EQ(a.Error(), want);
  }
  EXPECT_TRUE(store_->GetConversation({}, "office"));
}

TEST_F(ConversationEndpointsTest, DeleteRemovesTheTeamAndItsWork) {
  Add("t", 1);
  ASSERT_TRUE(store_->CreateRun({}, MakeRun("r1", "t", "dev", "", domain::kRunRunning, At(2))));
  Answer deleted = Call("DELETE", "/api/conversations/t");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body, "{\"status\":\"deleted\"}\n");
  EXPECT_FALSE(store_->GetConversation({}, "t"));
  // The run goes with its team, which is why the handler has to collect the run ids before it
  // deletes.
  EXPECT_FALSE(store_->GetRun({}, "r1"));
  // A second deletion is not silently accepted: the team is looked up first, and the answer is
  // 404.
  Answer again = Call("DELETE", "/api/conversations/t");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.Error(), "not found");
}

// "  New  " is stored as "New" in both Title and Team.Name, and the name source becomes manual.
TEST_F(ConversationEndpointsTest, RenameTrimsAndMarksTheNameManual) {
  Add("t", 1);
  Answer renamed = Send("PATCH", "/api/conversations/t", R"({"title":"  New  "})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.json["conversation"]["title"], "New");
  const domain::Conversation c = Stored("t");
  EXPECT_EQ(c.Title, "New");
  EXPECT_EQ(c.Team.Name, "New");
  EXPECT_EQ(c.NameSource, "manual");
  // The team was added with time 1, so any other value shows that the rename moved UpdatedAt.
  EXPECT_NE(c.UpdatedAt, At(1));

  Answer blank = Send("PATCH", "/api/conversations/t", R"({"title":" "})");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.Error(), "请输入团队名称");
  // The title is valid here, so the 404 can come only from the unknown id; the "[" below fails
  // while the body is being read.
  EXPECT_EQ(Send("PATCH", "/api/conversations/nope", R"({"title":"x"})").status, 404);
  EXPECT_EQ(Send("PATCH", "/api/conversations/t", "[").status, 400);
}

TEST_F(ConversationEndpointsTest, OnlyTheOfficeWorkspaceChangesAndOnlyToAFolder) {
  AddOffice();
  Add("t", 1);
  assembly::testing::WriteFile(ws_ / "file.txt", "x");
  const std::string office = "/api/conversations/office/workspace";
  // The rows for the team and for the unknown id use a valid folder, because a bad path would be
  // answered first and hide the refusal under test.
  const std::tuple<std::string, std::string, int, std::string> cases[] = {
      {"/api/conversations/t/workspace", ws_.string(), 400, "只能修改董事长办公室路径"},
      {office, "  ", 400, "请选择董事长办公室的工作路径"},
      {office, (ws_ / "file.txt").string(), 400, "工作路径必须是文件夹"},
      {office, (ws_ / "missing").string(), 400, "工作路径不存在或无法访问"},
      {"/api/conversations/nope/workspace", ws_.string(), 404, "not found"},
  };
  for (const auto& [target, path, status, want] : cases) {
    Answer a = Send("PATCH", target, base::EncodeJson(base::Json{{"workspace_path", path}}));
    EXPECT_EQ(a.status, status) << path;
    EXPECT_EQ(a.Error(), want) << path;
  }
  // Blanks around the path and "/." at its end have to disappear before it is stored.
  Answer changed = Send("PATCH", office, base::EncodeJson(base::Json{{"workspace_path", " " + ws_.string() + "/. "}}));
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json["conversation"]["workspacePath"], ws_.string());
  EXPECT_EQ(Stored("office").WorkspacePath, ws_.string());
}

TEST_F(ConversationEndpointsTest, TeamSettings) {
  domain::Conversation c = MakeConversation("t");
  // Two participants of type 003, so a limit of 1 for that type is too low.
  c.Participants.push_back({.ID = "qa1", .Type = "003", .Name = "QA1"});
  c.Participants.push_back({.ID = "qa2", .Type = "003", .Name = "QA2"});
  ASSERT_TRUE(store_->CreateConversation({}, c));
  domain::Conversation free_team = MakeConversation("free");
  // A template id of one blank must be treated like no template at all.
  free_team.Team.TeamTemplateID = " ";
  ASSERT_TRUE(store_->CreateConversation({}, free_team));
  domain::Conversation unknown = MakeConversation("unknown");
  unknown.Team.TeamTemplateID = "nope";
  ASSERT_TRUE(store_->CreateConversation({}, unknown));

  // In the third case the loop has to get past the entry for 001 to reach " 003 ". That type is
  // trimmed for counting but quoted as sent, hence the double blanks in the expected text.
  const std::tuple<std::string, std::string, std::string> refusals[] = {
      {"t", "{}", "没有需要更新的字段"},
      {"t", R"({"agentTypes":[],"restoreDefaults":false})", "没有需要更新的字段"},
      {"t", R"({"agentTypes":[{"type":"001","maxCount":1},{"type":" 003 ","maxCount":1}]})",
       "岗位  003  当前有 2 人，不能将上限设为 1"},
      {"free", R"({"restoreDefaults":true})", "自由创建的团队没有模版默认值"},
      {"unknown", R"({"restoreDefaults":true,"description":"x"})", "template not found: nope"},
  };
  for (const auto& [id, body, want] : refusals) {
    Answer a = Send("PATCH", "/api/conversations/" + id + "/team", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.Error(), want) << body;
  }
  // Compares the whole conversation, so none of the refused requests may have changed any field of
  // "t".
  EXPECT_EQ(Stored("t"), c);

  // Three edges at once: an empty description clears the text, the agent types are replaced as a
  // whole, and maxCount 0 is accepted although two people hold the post.
  Answer changed = Send("PATCH", "/api/conversations/t/team",
                        R"({"description":"","collaborationProtocol":"先讨论","agentTypes":[{"type":"003","maxCount":0}]})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  const domain::Conversation stored = Stored("t");
  EXPECT_EQ(stored.Team.Description, "");
  EXPECT_EQ(stored.Team.CollaborationProtocol, "先讨论");
  EXPECT_EQ(stored.Team.AgentTypes, (std::vector<domain::TeamAgentConfig>{{.Type = "003"}}));
  // Changing the allowed types does not touch the people already in the team.
  EXPECT_EQ(stored.Participants, c.Participants);
  EXPECT_EQ(changed.json["conversation"]["team"]["collaborationProtocol"], "先讨论");
}

TEST_F(ConversationEndpointsTest, RestoringDefaultsTakesTheTemplatesTeamBackAndKeepsTheName) {
  Answer created = Post("/api/conversations", {{"title", "研发"},
                                               {"creation_mode", "template"},
                                               {"team_template_id", "dev"},
                                               {"workspace_path", ws_.string()}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = created.json["conversation"]["id"].get<std::string>();
  // Taken right after creation from the template, as the state that a restore has to bring back.
  // The check below makes sure there are agent types to lose.
  const domain::Conversation original = Stored(id);
  ASSERT_FALSE(original.Team.AgentTypes.empty());

  const std::string target = "/api/conversations/" + id + "/team";
  // Moves all three editable settings away from the template, so that the restore has something to
  // undo.
  ASSERT_EQ(Send("PATCH", target, R"({"description":"改过","collaborationProtocol":"","agentTypes":[{"type":"001"}]})").status,
            200);
  // Renamed before the restore, to show that the restore leaves the name alone.
  ASSERT_EQ(Send("PATCH", "/api/conversations/" + id, R"({"title":"新名字"})").status, 200);
  // The description is sent along with restoreDefaults and must have no effect.
  Answer restored = Send("PATCH", target, R"({"restoreDefaults":true,"description":"ignored"})");
  ASSERT_EQ(restored.status, 200) << restored.body;
  const domain::Conversation now = Stored(id);
  EXPECT_EQ(now.Team.Description, original.Team.Description);
  EXPECT_EQ(now.Team.CollaborationProtocol, original.Team.CollaborationProtocol);
  EXPECT_EQ(now.Team.LeaderAgentType, original.Team.LeaderAgentType);
  EXPECT_EQ(now.Team.AgentTypes, original.Team.AgentTypes);
  EXPECT_EQ(now.Team.Name, "新名字");
  EXPECT_EQ(now.Team.TeamTemplateID, "dev");
  EXPECT_EQ(now.Participants, original.Participants);
}

TEST_F(ConversationEndpointsTest, TheDispatcherAnswersOtherPathsWithThePlainNotFound) {
  Add("c1", 1);
  // A trailing slash, an unknown action, a segment too many, no id at all, and a POST on the bare
  // id, for which the table has no row.
  const std::pair<std::string, std::string> cases[] = {
      {"GET", "/api/conversations/c1/"},       {"PUT", "/api/conversations/c1"},
      {"POST", "/api/conversations/c1/other"}, {"POST", "/api/conversations/c1/archive/x"},
      {"GET", "/api/conversations/"},          {"POST", "/api/conversations/c1"},
  };
  for (const auto& [method, target] : cases) {
    Answer a = Call(method, target);
    // PUT on an id is expected to give 405, not the dispatcher's 404, so its body is not compared
    // with the plain not-found text.
    EXPECT_EQ(a.status, method == "PUT" ? 405 : 404) << method << " " << target;
    if (method != "PUT") {
      EXPECT_EQ(a.body, "404 page not found\n") << target;
    }
  }
}

}  // namespace
}  // namespace velmar::api::conversations
