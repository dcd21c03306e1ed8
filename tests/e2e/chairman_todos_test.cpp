// The chairman's todo list on the running velmar program: the endpoints as the web interface calls
// them, and the executive assistant's four tools called by its model (the scriptable server), with
// state.db read back by the sqlite3 program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"
#include "tests/support/openai_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenAIScript;

constexpr std::string_view kUnknownTodo = "todo-000000000000000000000000";

class ChairmanTodosProgram : public testing::ModelProgram {
 protected:
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  struct Answer {
    int status = 0;
    base::Json json;
    // Gives "" both for a body that is no JSON object and for one without an error, so a
    // comparison with an expected text fails instead of throwing.
    std::string Error() const { return json.is_object() ? json.value("error", "") : ""; }
  };
  Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    const testsupport::HttpResponse resp = testing::Call(Addr(), method, target, body);
    // A body that does not parse becomes a null Json, which the callers tell apart with is_object.
    return {resp.status, base::ParseJson(resp.body).value_or(base::Json())};
  }
  // The todo that a request answers with the status want.
  base::Json Todo(std::string_view method, const std::string& target, const std::string& body,
                  int want = 200) {
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. On a
    // wrong answer the caller gets an empty object, so it should check for a key with contains
    // before reading it.
    const Answer answer = Call(method, target, body);
    EXPECT_EQ(answer.status, want) << method << " " << target << " " << body << ": " << answer.json.dump();
    return answer.json.is_object() && answer.json.contains("todo") ? answer.json["todo"]
                                                                   : base::Json::object();
  }
  std::vector<std::string> ListedTitles(const std::string& query) {
    const Answer list = Call("GET", "/api/chairman-todos" + query);
    EXPECT_EQ(list.status, 200) << query;
    std::vector<std::string> titles;
    // Titles are kept in the order of the answer, because the tests compare the order as well as
    // the content.
    for (const base::Json& todo : list.json["todos"]) titles.push_back(todo["title"].get<std::string>());
    return titles;
  }
  // Keys come in the order base::Json iterates them. The expected list below is not alphabetical,
  // so the comparison relies on a Json type that keeps the order of the answer.
  static std::vector<std::string> Keys(const base::Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }
  std::string Count() { return Sql("SELECT COUNT(*) FROM chairman_todos;"); }
};

TEST_F(ChairmanTodosProgram, TheChairmanCreatesChangesAndArchivesTodos) {
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();

  const base::Json todo =
      Todo("POST", "/api/chairman-todos", R"({"title":"x","dueAt":"2026-07-02T18:00:00+08:00"})", 201);
  ASSERT_TRUE(todo.contains("id")) << todo.dump();
  const std::string id = todo["id"].get<std::string>();
  EXPECT_TRUE(id.starts_with("todo-") && id.size() == 29 &&
              id.find_first_not_of("0123456789abcdef", 5) == std::string::npos)
      << id;
  // The comparison is exact, so it also shows that unset fields such as detail, tags and
  // completedAt are left out and not sent as null or empty.
  EXPECT_EQ(Keys(todo), (std::vector<std::string>{"id", "title", "status", "priority", "source", "dueAt",
                                                  "createdAt", "updatedAt"}));
  EXPECT_EQ(todo["title"], "x");
  EXPECT_EQ(todo["status"], "pending");
  EXPECT_EQ(todo["priority"], "normal");
  EXPECT_EQ(todo["source"], "user");
  EXPECT_EQ(todo["dueAt"], "2026-07-02T10:00:00Z");
  EXPECT_TRUE(todo["createdAt"].get<std::string>().ends_with("Z"));
  // The sqlite3 program separates columns with "|", which is why one string holds all four
  // expected values.
  EXPECT_EQ(Sql("SELECT status, priority, json_extract(value_json, '$.source'), json_extract(value_json, "
                "'$.dueAt') "
                "FROM chairman_todos WHERE id = '" +
                id + "';"),
            "pending|normal|user|2026-07-02T10:00:00Z");

  // Refusals store nothing.
  const struct {
    std::string body;
    std::string error;  // "" for the decoder's text, which is only checked to be there
  } refusals[] = {
      {R"({"title":"  "})", "待办标题不能为空"},
      {R"({"title":"x","status":" pending"})", "待办状态无效:  pending"},
      {R"({"title":"x","priority":"URGENT"})", "待办优先级无效: URGENT"},
      {"", "EOF"},
      {R"({"title":"x","dueAt":"tomorrow"})", ""},
  };
  for (const auto& r : refusals) {
    const Answer answer = Call("POST", "/api/chairman-todos", r.body);
    EXPECT_EQ(answer.status, 400) << r.body;
    if (r.error.empty()) {
      EXPECT_FALSE(answer.Error().empty()) << r.body;
    } else {
      EXPECT_EQ(answer.Error(), r.error) << r.body;
    }
  }
  EXPECT_EQ(Count(), "1");

  // Completion, a repeated completion, archiving and reopening.
  const std::string path = "/api/chairman-todos/" + id;
  const base::Json completed = Todo("PATCH", path, R"({"status":"completed"})");
  ASSERT_TRUE(completed.contains("completedAt")) << completed.dump();
  const base::Json again = Todo("PATCH", path, R"({"status":"completed"})");
  EXPECT_EQ(again["completedAt"], completed["completedAt"]);
  EXPECT_NE(again["updatedAt"], completed["updatedAt"]);
  // With updatedAt set back to the earlier value, the two answers must be equal as a whole, so a
  // change in any other field would show.
  base::Json only_time_moved = again;
  only_time_moved["updatedAt"] = completed["updatedAt"];
  EXPECT_EQ(only_time_moved, completed);

  const base::Json archived = Todo("DELETE", path, "");
  EXPECT_EQ(archived["status"], "archived");
  EXPECT_TRUE(archived.contains("archivedAt"));
  EXPECT_FALSE(archived.contains("completedAt"));
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.completedAt') IS NULL FROM chairman_todos;"),
            "archived|1");
  // Leaving the archive clears archivedAt, and the completion time does not come back.
  const base::Json reopened = Todo("PATCH", path, R"({"status":"in_progress"})");
  EXPECT_EQ(reopened["status"], "in_progress");
  EXPECT_FALSE(reopened.contains("archivedAt"));
  EXPECT_FALSE(reopened.contains("completedAt"));

  // What a change means, key by key, on one todo.
  Todo("PATCH", path, R"({"detail":"d","tags":["a"],"priority":"high","status":"blocked"})");
  // The changes build on one another, in this order. A null dueAt means no change, so the old date
  // stays. An empty list or an empty detail removes the key. An empty status or priority goes back
  // to its default: blocked becomes pending and high becomes normal.
  const struct {
    std::string body;
    std::string key;
    std::optional<std::string> want;  // nullopt: the key is gone
  } changes[] = {
      {R"({"dueAt":null})", "dueAt", "2026-07-02T10:00:00Z"}, {R"({"tags":[]})", "tags", std::nullopt},
      {R"({"detail":""})", "detail", std::nullopt},           {R"({"status":""})", "status", "pending"},
      {R"({"priority":""})", "priority", "normal"},
  };
  for (const auto& c : changes) {
    const base::Json changed = Todo("PATCH", path, c.body);
    if (c.want) {
      EXPECT_EQ(changed.value(c.key, ""), *c.want) << c.body;
    } else {
      EXPECT_FALSE(changed.contains(c.key)) << c.body << ": " << changed.dump();
    }
  }
  // The stored row must agree with the answers: cleared fields are absent from value_json too, and
  // the due date has survived.
  EXPECT_EQ(Sql("SELECT status, priority, json_extract(value_json, '$.tags') IS NULL, "
                "json_extract(value_json, '$.detail') IS NULL, json_extract(value_json, '$.dueAt') FROM "
                "chairman_todos;"),
            "pending|normal|1|1|2026-07-02T10:00:00Z");

  // A path without an ID is a bad request, 400, whereas a well-formed ID that matches nothing
  // gives 404.
  const Answer no_id = Call("PATCH", "/api/chairman-todos/", R"({"status":"completed"})");
  EXPECT_EQ(no_id.status, 400);
  EXPECT_EQ(no_id.Error(), "缺少待办 ID");
  const Answer unknown =
      Call("PATCH", "/api/chairman-todos/" + std::string(kUnknownTodo), R"({"status":"completed"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Error(), "待办不存在");
  EXPECT_EQ(Count(), "1");

  // The program must shut down in order: exit code 0 within ten seconds of SIGTERM.
  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
}

TEST_F(ChairmanTodosProgram, TheListHidesArchivedTodosAndKeepsCreationOrder) {
  // Two todos of one creation time: the ID orders them, not the priority.
  Seed([](store::SQLiteStore& s) {
    // The last argument shifts the creation time by seconds from a fixed base, so the expected
    // order depends only on the values given here.
    const auto todo = [](std::string id, std::string title, std::string status, std::string priority,
                         int second) {
      const base::Time at = base::Time::FromUnix(1767225600 + second, 0);
      return domain::ChairmanTodo{.ID = std::move(id),
                                  .Title = std::move(title),
                                  .Status = std::move(status),
                                  .Priority = std::move(priority),
                                  .Source = "user",
                                  .CreatedAt = at,
                                  .UpdatedAt = at};
    };
    // The rows are inserted in an order that differs from the expected one, so insertion order
    // cannot pass for sorting. The chain stops at the first insert that fails and hands false to
    // Seed.
    return s.CreateChairmanTodo({}, todo("todo-bbbbbbbbbbbbbbbbbbbbbbbb", "second", "pending", "low", 10)) &&
           s.CreateChairmanTodo({},
                                todo("todo-aaaaaaaaaaaaaaaaaaaaaaaa", "first", "pending", "urgent", 10)) &&
           s.CreateChairmanTodo({}, todo("todo-cccccccccccccccccccccccc", "oldest", "blocked", "high", 5)) &&
           s.CreateChairmanTodo({},
                                todo("todo-dddddddddddddddddddddddd", "archived", "archived", "urgent", 1));
  });
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // Created through the endpoint, it gets the program's current time, which is later than the
  // seeded ones, and so comes last in spite of its urgent priority.
  Todo("POST", "/api/chairman-todos", R"({"title":"newest","priority":"urgent"})", 201);

  const struct {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"oldest", "first", "second", "newest"}},
      {"?includeArchived=true", {"archived", "oldest", "first", "second", "newest"}},
      {"?includeArchived=1", {"oldest", "first", "second", "newest"}},
      {"?includeArchived=TRUE", {"oldest", "first", "second", "newest"}},
      {"?priority=urgent", {"first", "newest"}},
      {"?status=blocked", {"oldest"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListedTitles(c.query), c.want) << c.query;
  const Answer archived_only = Call("GET", "/api/chairman-todos?status=archived");
  EXPECT_EQ(archived_only.status, 200);
  EXPECT_EQ(archived_only.json, base::Json::parse(R"({"todos":[]})"));

  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
}

// A team of an executive assistant ("pa", employee "ea1") and a team leader ("pl") whose position
// lists the todo tools; two seeded todos that the assistant's tools change.
class ChairmanTodoToolsProgram : public ChairmanTodosProgram {
 protected:
  // Starts the model server and seeds the store but not the program. Each test must first queue
  // the model's answers and then call StartServing.
  void SetUp() override {
    StartModel();
    Seed([this](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.TeamID = "T0001";
      c.WorkspacePath = home_.File("workspace");
      // Participant IDs (pa, pl) differ from employee IDs (ea1, el1), so a test can tell which of
      // the two the program has stored.
      c.Participants = {
          {.ID = "pa", .EmployeeID = "ea1", .Type = "000", .Name = "助理", .Role = "executive_assistant"},
          {.ID = "pl", .EmployeeID = "el1", .Type = "001", .Name = "Lead", .Role = "team_leader"}};
      bool ok = bool(s.CreateConversation({}, c));
      const struct {
        const char* id;
        const char* role;
        std::vector<std::string> tools;
      } staff[] = {{"ea1", "executive_assistant", {"read"}},
                   {"el1",
                    "team_leader",
                    {"read", "chairman_todo_list", "chairman_todo_create", "chairman_todo_update",
                     "chairman_todo_archive"}}};
      // Once a step has failed, ok stays false and the later inserts are skipped.
      for (const auto& member : staff) {
        domain::Employee e{.ID = member.id, .Name = member.id, .Role = member.role, .Status = "active"};
        e.RuntimeConfig =
            domain::EmployeeRuntimeConfig{.SystemPrompt = "你是同事。", .Toolbox = {.Tools = member.tools}};
        ok = ok && s.CreateEmployee({}, e);
      }
      const base::Time at = base::Time::FromUnix(1767225600, 0);
      ok = ok && s.CreateChairmanTodo({}, {.ID = "todo-111111111111111111111111",
                                           .Title = "续签合同",
                                           .Status = "pending",
                                           .Priority = "high",
                                           .AssigneeEmployeeID = "el1",
                                           .Tags = {"legal", "q3"},
                                           .Source = "user",
                                           .CreatedAt = at,
                                           .UpdatedAt = at});
      ok = ok && s.CreateChairmanTodo({}, {.ID = "todo-222222222222222222222222",
                                           .Title = "发布会",
                                           .Status = "pending",
                                           .Priority = "normal",
                                           .Source = "user",
                                           .CreatedAt = at.Add(1s),
                                           .UpdatedAt = at.Add(1s)});
      return ok;
    });
  }

  // The names of the tools a model request offered.
  static std::vector<std::string> OfferedTools(const testsupport::RecordedRequest& request) {
    std::vector<std::string> names;
    const base::Json body = request.JsonBody();
    // A request without tools gives an empty list, so a check that a tool is missing also passes
    // when no tools were sent.
    if (!body.contains("tools")) return names;
    for (const auto& tool : body["tools"]) names.push_back(tool["function"]["name"].get<std::string>());
    return names;
  }
  static bool Offers(const std::vector<std::string>& tools, std::string_view name) {
    return std::find(tools.begin(), tools.end(), name) != tools.end();
  }
  // The text of the tool result that answered the call, as the next model request carried it.
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
        return message["content"].is_string() ? message["content"].get<std::string>()
                                              : message["content"].dump();
      }
    }
    return "<no result for " + std::string(call_id) + ">";
  }
  // Posts the chairman's message to the agent and waits for its run to end; the run's ID.
  std::string RunOf(std::string_view agent) {
    const Answer sent = Call("POST", "/api/conversations/conv-1/messages",
                             R"({"agent_id":")" + std::string(agent) + R"(","content":"整理待办"})");
    EXPECT_EQ(sent.status, 200) << sent.json.dump();
    const std::string run = sent.json["run"].value("id", "");
    // The run is looked up by its own ID, so an earlier completed run cannot satisfy the wait.
    EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed");
    return run;
  }
};

TEST_F(ChairmanTodoToolsProgram, TheAssistantKeepsTheListWithItsTools) {
  const std::string a = "todo-111111111111111111111111";
  const std::string b = "todo-222222222222222222222222";
  // The position in this table ties everything together: call i has the ID call_i, and its result
  // is checked as result(i). A call inserted in the middle shifts every later index.
  const struct {
    std::string tool;
    std::string arguments;
  } calls[] = {
      {"chairman_todo_create", R"({"title":"x","tags":[" urgent ","urgent","","ops"]})"},
      {"chairman_todo_create", R"({"title":42,"tags":"a,b, a","status":" completed"})"},
      {"chairman_todo_update", R"({"id":")" + a + R"(","status":" completed"})"},
      {"chairman_todo_update", R"({"id":")" + a + R"(","due_at":null})"},
      {"chairman_todo_update", R"({"id":")" + std::string(kUnknownTodo) + R"(","status":"completed"})"},
      {"chairman_todo_update", R"({"status":"completed"})"},
      {"chairman_todo_update", R"({"id":")" + a + R"(","tags":[]})"},
      {"chairman_todo_list", R"({"status":" completed"})"},
      {"chairman_todo_list", R"({"status":"blocked"})"},
      {"chairman_todo_archive", R"({"id":")" + b + R"("})"},
      {"chairman_todo_list", R"({})"},
      {"chairman_todo_list", R"({"include_archived":"yes"})"},
      {"chairman_todo_list", R"({"include_archived":"maybe"})"},
  };
  // One scripted answer for each call, so the calls run one at a time and each sees what the
  // earlier ones changed.
  for (size_t i = 0; i < std::size(calls); ++i) {
    model_->Enqueue(OpenAIScript()
                        .ToolCall(0, "call_" + std::to_string(i), calls[i].tool, calls[i].arguments)
                        .Finish("tool_calls")
                        .Done());
  }
  model_->Enqueue(OpenAIScript::TextAnswer("已整理"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  RunOf("pa");

  const auto requests = model_->Requests();
  // Thirteen calls make fourteen requests: each result is sent back in a further request, and the
  // last one gets the closing text.
  ASSERT_EQ(requests.size(), std::size(calls) + 1) << child.Output();
  // The result of call i arrives in the request after the one that was answered with it, so
  // result(0) is read from requests[1].
  const auto result = [&](size_t i) { return ToolResultSent(requests[i + 1], "call_" + std::to_string(i)); };

  // The created todos are the calling participant's, made by a tool.
  const std::string x = Sql("SELECT id FROM chairman_todos WHERE json_extract(value_json, '$.title') = 'x';");
  // The title was given as the number 42 and is stored as text, which is why the query compares it
  // with '42'.
  const std::string n =
      Sql("SELECT id FROM chairman_todos WHERE json_extract(value_json, '$.title') = '42';");
  EXPECT_EQ(result(0), "已加入董事长待办：x（ID: " + x + "）");
  EXPECT_EQ(result(1), "已加入董事长待办：42（ID: " + n + "）");
  // Tags are trimmed, emptied of blanks and freed of duplicates: " urgent ", "urgent", "" and
  // "ops" leave urgent and ops. The text "a,b, a" is split at commas and gives a and b. The status
  // " completed" is trimmed on creation. Both source IDs hold the participant's ID, pa, and not
  // ea1.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.tags'), status, json_extract(value_json, '$.source'), "
                "json_extract(value_json, '$.sourceAgentId'), json_extract(value_json, '$.sourceEmployeeId') "
                "FROM chairman_todos WHERE id IN ('" +
                x + "', '" + n + "') ORDER BY created_at;"),
            R"(["urgent","ops"]|pending|tool|pa|pa)"
            "\n"
            R"(["a","b"]|completed|tool|pa|pa)");

  // Unlike creating and listing, updating does not trim the status, so the leading space makes it
  // invalid.
  EXPECT_EQ(result(2), "待办状态无效:  completed");
  // A null due_at is refused by the tool, although the PATCH endpoint accepts a null dueAt and
  // leaves the date as it was.
  EXPECT_EQ(result(3), "due_at 格式无效，需要 RFC3339，例如 2026-07-02T18:00:00+08:00");
  EXPECT_EQ(result(4), "not found");
  EXPECT_EQ(result(5), "缺少待办 ID");
  // The status is still pending, which shows that the refused updates before it changed nothing.
  EXPECT_EQ(result(6), "已更新董事长待办：续签合同（pending）");
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.tags') IS NULL FROM chairman_todos WHERE id = '" +
                a + "';"),
            "pending|1");
  EXPECT_EQ(result(7), "董事长待办：\n- [completed] 42（ID: " + n + "，优先级: normal）")
      << "list trims the status";
  EXPECT_EQ(result(8), "当前没有董事长待办。");
  EXPECT_EQ(result(9), "已归档董事长待办：发布会");

  // The assignee is printed only when there is one, so this is the only line that names a person
  // in charge.
  const std::string line_a = "- [pending] 续签合同（ID: " + a + "，优先级: high，负责人: el1）";
  const std::string line_b = "- [archived] 发布会（ID: " + b + "，优先级: normal）";
  const std::string line_x = "- [pending] x（ID: " + x + "，优先级: normal）";
  const std::string line_n = "- [completed] 42（ID: " + n + "，优先级: normal）";
  const std::string current = "董事长待办：\n" + line_a + "\n" + line_x + "\n" + line_n;
  EXPECT_EQ(result(10), current);
  EXPECT_EQ(result(11), "董事长待办：\n" + line_a + "\n" + line_b + "\n" + line_x + "\n" + line_n);
  EXPECT_EQ(result(12), current);
  EXPECT_EQ(Sql("SELECT status, json_extract(value_json, '$.archivedAt') IS NOT NULL FROM chairman_todos "
                "WHERE id = '" +
                b + "';"),
            "archived|1");

  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
}

TEST_F(ChairmanTodoToolsProgram, OnlyTheExecutiveAssistantIsOfferedTheTools) {
  // One plain answer for each of the two runs. Neither calls a tool, so each run makes a single
  // model request.
  model_->Enqueue(OpenAIScript::TextAnswer("好的"));
  model_->Enqueue(OpenAIScript::TextAnswer("好的"));
  auto [child, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << child.Output();
  // RunOf waits for the run to end, so requests[0] is the assistant's and requests[1] the
  // leader's.
  RunOf("pa");
  RunOf("pl");

  const auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 2u) << child.Output();
  const std::vector<std::string> assistant = OfferedTools(requests[0]);
  const std::vector<std::string> leader = OfferedTools(requests[1]);
  // Both are offered read, which shows that tools were sent to both and gives meaning to the
  // missing ones below.
  EXPECT_TRUE(Offers(assistant, "read") && Offers(leader, "read"));
  for (std::string_view tool :
       {"chairman_todo_list", "chairman_todo_create", "chairman_todo_update", "chairman_todo_archive"}) {
    EXPECT_TRUE(Offers(assistant, tool))
        << tool << " is the assistant's though its position does not list it";
    EXPECT_FALSE(Offers(leader, tool)) << tool << " is no team leader's though its position lists it";
  }

  child.Signal(SIGTERM);
  ASSERT_EQ(child.Wait(10s), 0) << child.Output();
}

}  // namespace
}  // namespace velmar
