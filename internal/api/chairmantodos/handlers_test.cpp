// The todo endpoints over a real loopback socket through the assembled API, with a real state.db
// behind them: the answers' forms, what a change applies, the refusals, and the list's filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"
#include "tests/support/sqlite_cli.h"

namespace velmar::api::chairmantodos {
namespace {

using assembly::testing::Answer;

// The helpers send requests through the API, while store_ and ctx_ read the same store directly,
// so a test can hold an answer against what was really kept.
class ChairmanTodoEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  // The todo a successful request answers with.
  base::Json Todo(std::string_view method, const std::string& target, const std::string& body,
                  int status = 200) {
    const Answer answer = Call(method, target, body);
    // This is EXPECT and not ASSERT because GoogleTest's fatal assertions need a function that
    // returns void; a wrong status is recorded and the test goes on.
    EXPECT_EQ(answer.status, status) << method << " " << target << " " << body << ": " << answer.body;
    return answer.json.is_object() && answer.json.contains("todo") ? answer.json["todo"] : base::Json();
  }
  std::string Created(const std::string& body) {
    const base::Json todo = Todo("POST", "/api/chairman-todos", body, 201);
    return todo.is_object() ? todo["id"].get<std::string>() : "";
  }
  // Titles keep the order of the answer, so comparing the result with a vector checks the order of
  // the list as well as its content.
  std::vector<std::string> ListedTitles(const std::string& query) {
    const Answer list = Get("/api/chairman-todos" + query);
    EXPECT_EQ(list.status, 200) << list.body;
    std::vector<std::string> titles;
    for (const base::Json& t : list.json["todos"]) titles.push_back(t["title"].get<std::string>());
    return titles;
  }
  size_t StoredCount() { return store_->ListChairmanTodos(ctx_, {.IncludeArchived = true}).value().size(); }

  base::Context ctx_ = base::Context::Background();
};

TEST_F(ChairmanTodoEndpointsTest, ACreatedTodoIsTheUsersWithItsDefaults) {
  // The body mixes values to normalise (blanks around the title and a tag, a repeated tag, an
  // offset in the time) with two source keys the endpoint must ignore.
  const base::Json todo =
      Todo("POST", "/api/chairman-todos",
           R"({"title":" 审批 ","detail":"d","tags":["b"," a","b"],"assigneeEmployeeId":" e1",)"
           R"("dueAt":"2026-07-02T18:00:00.5+08:00","source":"tool","sourceAgentId":"p1"})",
           201);
  ASSERT_TRUE(todo.is_object());
  EXPECT_EQ(todo["title"], "审批");
  EXPECT_EQ(todo["status"], "pending");
  EXPECT_EQ(todo["priority"], "normal");
  EXPECT_EQ(todo["source"], "user") << "the body cannot name the source";
  EXPECT_FALSE(todo.contains("sourceAgentId"));
  // Tags are trimmed and then lose their repeats, the first one keeping its place: "b", " a", "b"
  // becomes "b", "a".
  EXPECT_EQ(todo["tags"], base::Json::parse(R"(["b","a"])"));
  EXPECT_EQ(todo["assigneeEmployeeId"], " e1") << "IDs are kept as sent";
  // Times come back in UTC with their fraction kept: 18:00:00.5 at +08:00 is 10:00:00.5Z.
  EXPECT_EQ(todo["dueAt"], "2026-07-02T10:00:00.5Z");
  EXPECT_EQ(base::ToJson(store_->GetChairmanTodo(ctx_, todo["id"].get<std::string>()).value()), todo);
}

TEST_F(ChairmanTodoEndpointsTest, RefusedBodiesStoreNothing) {
  const std::string id = Created(R"({"title":"x"})");
  const base::Json before = base::ToJson(store_->GetChairmanTodo(ctx_, id).value());
  // Three of the PATCH bodies pair a valid change to "completed" with one bad field, so a handler
  // that applied fields one at a time would leave a trace. The text/plain case has an otherwise
  // valid body, which leaves the content type as the only reason to refuse it. With "/extra" the
  // rest of the path is no longer a known ID, hence 404 and not 400.
  const struct {
    std::string method;
    std::string target;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string error;  // "" when only the status is checked
  } cases[] = {
      {"POST",
       "/api/chairman-todos",
       R"({"title":"x","priority":"high"})",
       {{"Content-Type", "text/plain"}},
       415,
       "content type must be application/json"},
      {"POST", "/api/chairman-todos", R"({"title":["x"]})", {}, 400, ""},
      {"POST", "/api/chairman-todos", R"({"title":"x","tags":"a,b"})", {}, 400, ""},
      {"POST", "/api/chairman-todos", R"({"title":"x","dueAt":"2026-07-02"})", {}, 400, ""},
      {"PATCH", "/api/chairman-todos/" + id, "", {}, 400, "EOF"},
      {"PATCH", "/api/chairman-todos/" + id, R"({"status":"completed","dueAt":"soon"})", {}, 400, ""},
      {"PATCH",
       "/api/chairman-todos/" + id,
       R"({"status":"completed","priority":"top"})",
       {},
       400,
       "待办优先级无效: top"},
      {"PATCH",
       "/api/chairman-todos/" + id,
       R"({"title":" ","status":"completed"})",
       {},
       400,
       "待办标题不能为空"},
      {"PATCH", "/api/chairman-todos/" + id + "/extra", R"({"status":"completed"})", {}, 404, "待办不存在"},
      {"DELETE", "/api/chairman-todos/", "", {}, 400, "缺少待办 ID"},
      {"DELETE", "/api/chairman-todos/todo-000000000000000000000000", "", {}, 404, "待办不存在"},
  };
  for (const auto& c : cases) {
    const Answer answer = Call(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << " " << c.body << ": " << answer.body;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.Error(), c.error) << c.body;
    }
    // A refusal must carry some error text even in the cases that pin only the status.
    EXPECT_FALSE(answer.Error().empty()) << c.body;
  }
  EXPECT_EQ(StoredCount(), 1u);
  EXPECT_EQ(base::ToJson(store_->GetChairmanTodo(ctx_, id).value()), before);
}

TEST_F(ChairmanTodoEndpointsTest, AFailingStoreIsAnsweredAsARefusal) {
  const std::string id = Created(R"({"title":"x"})");
  // The table is dropped from outside while the API is running, so every later statement on it
  // fails inside SQLite.
  testsupport::RunSqliteCli(state_.File("state.db"), "DROP TABLE chairman_todos;");
  const struct {
    std::string method;
    std::string target;
    std::string body;
  } cases[] = {
      {"GET", "/api/chairman-todos", ""},
      {"POST", "/api/chairman-todos", R"({"title":"y"})"},
      {"PATCH", "/api/chairman-todos/" + id, R"({"status":"completed"})"},
      {"DELETE", "/api/chairman-todos/" + id, ""},
  };
  for (const auto& c : cases) {
    const Answer answer = Call(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, 400) << c.method << " " << c.target << ": " << answer.body;
    EXPECT_NE(answer.Error().find("chairman_todos"), std::string::npos)
        << "the store's own text: " << answer.body;
  }
}

TEST_F(ChairmanTodoEndpointsTest, AChangeSetsWhatItNamesAndKeepsTheRest) {
  // Each field looked at later starts with a value of its own, and the priority is not the
  // default, so both a lost field and a reset one can be seen.
  const std::string id = Created(R"({"title":"x","detail":"d","priority":"high","assigneeEmployeeId":"e1",)"
                                 R"("relatedConversationId":"conv-1","relatedEmployeeId":"e2","tags":["a"],)"
                                 R"("dueAt":"2026-07-02T10:00:00Z"})");
  const std::string path = "/api/chairman-todos/" + id;
  const base::Json kept = Todo("PATCH", path, R"({"title":null,"detail":null,"tags":null,"dueAt":null})");
  EXPECT_EQ(kept["title"], "x");
  EXPECT_EQ(kept["detail"], "d");
  EXPECT_EQ(kept["tags"], base::Json::parse(R"(["a"])"));
  EXPECT_EQ(kept["dueAt"], "2026-07-02T10:00:00Z");

  const base::Json cleared =
      Todo("PATCH", "/api/chairman-todos/" + id + "/",
           R"({"assigneeEmployeeId":"","relatedConversationId":"","relatedEmployeeId":"",)"
           R"("priority":"","dueAt":"2026-07-03T08:00:00+08:00"})");
  // An ID sent empty is cleared, and a cleared ID is left out of the answer rather than shown as
  // an empty string.
  EXPECT_FALSE(cleared.contains("assigneeEmployeeId"));
  EXPECT_FALSE(cleared.contains("relatedConversationId"));
  EXPECT_FALSE(cleared.contains("relatedEmployeeId"));
  // An emptied priority falls back to the default instead of staying "high".
  EXPECT_EQ(cleared["priority"], "normal");
  // 08:00 at +08:00 is midnight UTC of the same day.
  EXPECT_EQ(cleared["dueAt"], "2026-07-03T00:00:00Z");
  EXPECT_EQ(cleared["detail"], "d");
}

TEST_F(ChairmanTodoEndpointsTest, TheListFiltersByTheQuery) {
  Created(R"({"title":"a","priority":"low"})");
  Created(R"({"title":"b","priority":"urgent","assigneeEmployeeId":"e1"})");
  Created(R"({"title":"c","status":"archived","priority":"urgent"})");
  Created(R"({"title":"d","status":"completed","assigneeEmployeeId":"e1"})");
  const struct {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      {"", {"a", "b", "d"}},
      {"?includeArchived=true", {"a", "b", "c", "d"}},
      {"?includeArchived=true&includeArchived=false", {"a", "b", "c", "d"}},  // the first value counts
      {"?includeArchived=false&includeArchived=true", {"a", "b", "d"}},
      {"?includeArchived=1", {"a", "b", "d"}},
      {"?includeArchived=%20true", {"a", "b", "d"}},
      {"?priority=%20urgent%20", {"b"}},
      {"?priority=urgent&includeArchived=true", {"b", "c"}},
      {"?assigneeEmployeeId=e1", {"b", "d"}},
      {"?status=completed&assigneeEmployeeId=e1", {"d"}},
      {"?status=%20", {"a", "b", "d"}},
      {"?status=archived", {}},
      {"?status=bogus", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ListedTitles(c.query), c.want) << c.query;
}

}  // namespace
}  // namespace velmar::api::chairmantodos
