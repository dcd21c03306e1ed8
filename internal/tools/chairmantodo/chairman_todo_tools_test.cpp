// The four todo tools over a real state.db, called as the run engine calls them: what each stores,
// what it answers the model, and which refusals are results rather than failed calls.
#include "internal/tools/chairmantodo/chairman_todo_tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/execution.h"
#include "internal/tools/chairmantodo/todo_arguments.h"
#include "tests/support/temp_dir.h"

namespace velmar::tools::chairmantodo {
namespace {

// A failed open is recorded as a test failure with the store's own text and gives null, which
// SetUp then turns into a stop.
std::shared_ptr<store::SQLiteStore> OpenStore(const testsupport::TempDir& dir) {
  auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), "");
  if (!opened) {
    ADD_FAILURE() << opened.error().Text();
    return nullptr;
  }
  return std::move(*opened);
}

// Each test gets its own directory and database, and the four tools share that one store, so what
// one tool writes the others can read.
class TodoToolsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works on a null store.
  void SetUp() override { ASSERT_NE(store_, nullptr); }

  // The tool's answer to a call with the JSON arguments, made by the participant "p9".
  domain::ToolResult Call(const toolapi::Tool& tool, std::string_view arguments) {
    toolapi::Execution execution;
    execution.Call.ID = "call-1";
    execution.Call.Name = tool.Spec().Name;
    const base::AnyJson parsed = base::AnyJson::parse(arguments);
    // Each top-level key of the JSON becomes one argument with its JSON type kept, so a null or a
    // number reaches the tool as such; "{}" gives no arguments.
    for (const auto& [key, value] : parsed.items()) execution.Call.Arguments[key] = value;
    execution.AgentConfig.ID = "p9";
    auto result = tool.Execute(ctx_, execution);
    EXPECT_TRUE(result) << result.error().Text();
    // The expectation above does not end the function, so a failed call must leave here before the
    // result is read.
    if (!result) return {};
    // Checked on every call made through this helper, refusals included: the answer must carry the
    // ID and name of the call it belongs to.
    EXPECT_EQ(result->ToolCallID, "call-1");
    EXPECT_EQ(result->Name, execution.Call.Name);
    return *result;
  }
  // The ID of the todo that a successful create names in its answer.
  std::string Create(std::string_view arguments) {
    const domain::ToolResult result = Call(create_, arguments);
    EXPECT_FALSE(result.IsError) << result.Content;
    const auto at = result.Content.find("todo-");
    return at == std::string::npos ? "" : result.Content.substr(at, 5 + 24);
  }
  domain::ChairmanTodo Stored(const std::string& id) { return store_->GetChairmanTodo(ctx_, id).value(); }

  // The order of these members matters: the store opens a file in dir_, and the tools are built
  // from store_. Destruction runs the other way, so the store member is released before the
  // directory.
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_ = OpenStore(dir_);
  ChairmanTodoListTool list_{store_};
  ChairmanTodoCreateTool create_{store_};
  ChairmanTodoUpdateTool update_{store_};
  ChairmanTodoArchiveTool archive_{store_};
  base::Context ctx_ = base::Context::Background();
};

TEST_F(TodoToolsTest, CreateStoresATodoOfTheCallingAgent) {
  // Padding is put on title, detail, status, priority and assignee to show that each is stored
  // trimmed, and one key is in camelCase to show that the alias is read.
  const domain::ToolResult result =
      Call(create_, R"({"title":" 审批预算 ","detail":" d ","status":" completed",
      "priority":" high ","assignee_employee_id":" e1 ","relatedConversationId":"conv-1","related_employee_id":"e2",
      "tags":[" urgent ","urgent","","ops"],"due_at":"2026-07-02T18:00:00+08:00"})");
  ASSERT_FALSE(result.IsError) << result.Content;
  const std::string id = result.Content.substr(result.Content.find("todo-"), 29);
  EXPECT_EQ(result.Content, "已加入董事长待办：审批预算（ID: " + id + "）");
  const domain::ChairmanTodo todo = Stored(id);
  EXPECT_EQ(todo.Title, "审批预算");
  EXPECT_EQ(todo.Detail, "d");
  EXPECT_EQ(todo.Status, "completed") << "create trims the status";
  EXPECT_EQ(todo.CompletedAt, todo.CreatedAt);
  EXPECT_EQ(todo.Priority, "high");
  EXPECT_EQ(todo.AssigneeEmployeeID, "e1");
  EXPECT_EQ(todo.RelatedConversationID, "conv-1");
  EXPECT_EQ(todo.RelatedEmployeeID, "e2");
  // Four tags become two: " urgent " is trimmed, the second "urgent" is a duplicate and the empty
  // one is dropped, with the order kept.
  EXPECT_EQ(todo.Tags, (std::vector<std::string>{"urgent", "ops"}));
  // 18:00 at +08:00 is stored as 10:00 UTC.
  EXPECT_EQ(todo.DueAt->FormatRFC3339Nano(), "2026-07-02T10:00:00Z");
  EXPECT_EQ(todo.Source, "tool");
  EXPECT_EQ(todo.SourceAgentID, "p9");
  EXPECT_EQ(todo.SourceEmployeeID, "p9");

  // Tags may also come as one string: "a,b, a" is split at the commas, trimmed to a, b, a, and
  // loses its repeat.
  EXPECT_EQ(Stored(Create(R"({"title":42,"tags":"a,b, a"})")).Title, "42");
  EXPECT_EQ(Stored(Create(R"({"title":"t","tags":"a,b, a"})")).Tags, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TodoToolsTest, RefusalsAreErrorResultsThatStoreNothing) {
  const std::string id = Create(R"({"title":"x","tags":["a"],"due_at":"2026-07-02T10:00:00Z"})");
  const domain::ChairmanTodo before = Stored(id);
  // A null is not the same as an absent key: as a status it is read as the text <nil> and refused,
  // and as a due time it fails the format check. The update with " completed" shows the padding
  // kept in the error text, where create would have trimmed it.
  const struct {
    const toolapi::Tool* tool;
    std::string arguments;
    std::string error;
  } cases[] = {
      {&create_, R"({"title":"  "})", "待办标题不能为空"},
      {&create_, R"({})", "待办标题不能为空"},
      {&create_, R"({"title":"x","priority":"URGENT"})", "待办优先级无效: URGENT"},
      {&create_, R"({"title":"x","status":null})", "待办状态无效: <nil>"},
      {&create_, R"({"title":"x","due_at":"tomorrow"})", std::string(kDueAtFormatError)},
      {&create_, R"({"title":"x","due_at":null})", std::string(kDueAtFormatError)},
      {&update_, R"({"id":")" + id + R"(","status":" completed"})", "待办状态无效:  completed"},
      {&update_, R"({"id":")" + id + R"(","status":null})", "待办状态无效: <nil>"},
      {&update_, R"({"id":")" + id + R"(","due_at":null})", std::string(kDueAtFormatError)},
      {&update_, R"({"id":")" + id + R"(","title":""})", "待办标题不能为空"},
      {&update_, R"({"id":"todo-000000000000000000000000","status":"completed"})", "not found"},
      {&update_, R"({"status":"completed"})", "缺少待办 ID"},
      {&update_, R"({"id":"  "})", "缺少待办 ID"},
      {&archive_, R"({})", "缺少待办 ID"},
      {&archive_, R"({"id":"todo-000000000000000000000000"})", "not found"},
  };
  for (const auto& c : cases) {
    const domain::ToolResult result = Call(*c.tool, c.arguments);
    EXPECT_TRUE(result.IsError) << c.arguments;
    EXPECT_EQ(result.Content, c.error) << c.arguments;
  }
  // Compares the whole record, so a refused update that had changed even one field would show.
  EXPECT_EQ(Stored(id), before);
  EXPECT_EQ(store_->ListChairmanTodos(ctx_, {.IncludeArchived = true}).value().size(), 1u);
}

TEST_F(TodoToolsTest, UpdateChangesOnlyWhatItNames) {
  const std::string id = Create(R"({"title":"x","tags":["a","b"],"due_at":"2026-07-02T10:00:00Z"})");
  // The padded ID is trimmed and found. Neither due key has an effect: "dueAt" is not read by an
  // update, and the blank "due_at" counts as no change.
  EXPECT_EQ(Call(update_, R"({"id":" )" + id + R"( ","dueAt":"2030-01-01T00:00:00Z","due_at":" "})").Content,
            "已更新董事长待办：x（pending）");
  domain::ChairmanTodo todo = Stored(id);
  EXPECT_EQ(todo.DueAt->FormatRFC3339Nano(), "2026-07-02T10:00:00Z") << "a blank due_at keeps the due time";
  EXPECT_EQ(todo.Tags, (std::vector<std::string>{"a", "b"})) << "no tags key keeps the tags";

  // An empty list is a change while an absent key is none, so these tags go away although the
  // previous call kept them.
  EXPECT_EQ(Call(update_, R"({"id":")" + id +
                              R"(","status":"blocked","tags":[],"assigneeEmployeeId":"e3",)"
                              R"("due_at":"2026-07-03T08:00:00+08:00"})")
                .Content,
            "已更新董事长待办：x（blocked）");
  todo = Stored(id);
  EXPECT_TRUE(todo.Tags.empty());
  EXPECT_EQ(todo.AssigneeEmployeeID, "e3");
  // 08:00 at +08:00 is midnight UTC on the same day.
  EXPECT_EQ(todo.DueAt->FormatRFC3339Nano(), "2026-07-03T00:00:00Z");
  EXPECT_EQ(todo.Source, "tool");
}

TEST_F(TodoToolsTest, ListAndArchive) {
  EXPECT_EQ(Call(list_, "{}").Content, "当前没有董事长待办。");
  const std::string first = Create(R"({"title":"x"})");
  const std::string second = Create(R"({"title":"y","priority":"urgent","assignee_employee_id":"e1"})");
  EXPECT_EQ(Call(list_, "{}").Content, "董事长待办：\n- [pending] x（ID: " + first + "，优先级: normal）\n" +
                                           "- [pending] y（ID: " + second + "，优先级: urgent，负责人: e1）");

  const domain::ToolResult archived = Call(archive_, R"({"id":")" + first + R"("})");
  ASSERT_FALSE(archived.IsError) << archived.Content;
  EXPECT_EQ(archived.Content, "已归档董事长待办：x");
  // Taken before the second archiving, so that the two archive times can be compared.
  const domain::ChairmanTodo once = Stored(first);
  ASSERT_TRUE(once.ArchivedAt);
  EXPECT_FALSE(Call(archive_, R"({"id":")" + first + R"("})").IsError);
  EXPECT_EQ(Stored(first).ArchivedAt, once.ArchivedAt) << "archiving again keeps the archive time";

  const std::string only_second =
      "董事长待办：\n- [pending] y（ID: " + second + "，优先级: urgent，负责人: e1）";
  const std::string both = "董事长待办：\n- [archived] x（ID: " + first +
                           "，优先级: normal）\n- [pending] y（ID: " + second +
                           "，优先级: urgent，负责人: e1）";
  const struct {
    std::string arguments;
    std::string want;
  } cases[] = {
      {"{}", only_second},
      {R"({"include_archived":true})", both},
      {R"({"include_archived":"yes"})", both},
      {R"({"includeArchived":" TRUE "})", both},
      {R"({"include_archived":"maybe"})", only_second},
      {R"({"include_archived":"maybe","includeArchived":"1"})", both},
      {R"({"status":" archived "})", "当前没有董事长待办。"},
      {R"({"status":"archived","include_archived":true})",
       "董事长待办：\n- [archived] x（ID: " + first + "，优先级: normal）"},
      {R"({"priority":" urgent"})", only_second},
      {R"({"assigneeEmployeeId":"e1"})", only_second},
      {R"({"priority":"bogus"})", "当前没有董事长待办。"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(list_, c.arguments).Content, c.want) << c.arguments;
}

TEST_F(TodoToolsTest, ACallOnAnEndedContextFailsWithTheContextsError) {
  // Only the derived context is cancelled; ctx_ stays usable for the store read at the end.
  auto [ended, cancel] = base::WithCancel(ctx_);
  cancel();
  toolapi::Execution execution;
  execution.Call.Name = "x";
  // With both a title and an ID present no tool can refuse the arguments, which leaves the ended
  // context as the cause of the failure.
  execution.Call.Arguments["title"] = base::AnyJson("x");
  execution.Call.Arguments["id"] = base::AnyJson("todo-1");
  for (const toolapi::Tool* tool :
       std::initializer_list<const toolapi::Tool*>{&list_, &create_, &update_, &archive_}) {
    auto result = tool->Execute(ended, execution);
    ASSERT_FALSE(result) << tool->Spec().Name;
    EXPECT_EQ(result.error().Text(), "context canceled") << tool->Spec().Name;
  }
  // The create was among the calls, so an empty store shows that it stopped before writing.
  EXPECT_TRUE(store_->ListChairmanTodos(ctx_, {.IncludeArchived = true}).value().empty());
}

TEST(TodoToolsWithoutStoreTest, AnswerThatTheStoreIsUnavailable) {
  toolapi::Execution execution;
  // These arguments satisfy all four tools, so each call gets past its own checks and the error
  // tested is the one for the absent store.
  execution.Call.Arguments["title"] = base::AnyJson("x");
  execution.Call.Arguments["id"] = base::AnyJson("todo-1");
  const ChairmanTodoListTool list(nullptr);
  const ChairmanTodoCreateTool create(nullptr);
  const ChairmanTodoUpdateTool update(nullptr);
  const ChairmanTodoArchiveTool archive(nullptr);
  for (const toolapi::Tool* tool :
       std::initializer_list<const toolapi::Tool*>{&list, &create, &update, &archive}) {
    auto result = tool->Execute(base::Context::Background(), execution);
    // The call has to succeed and its result be an error: the model is told about the absent store
    // and the run goes on.
    ASSERT_TRUE(result) << tool->Spec().Name;
    EXPECT_TRUE(result->IsError) << tool->Spec().Name;
    EXPECT_EQ(result->Content, "待办存储不可用") << tool->Spec().Name;
  }
}

TEST(TodoToolSpecsTest, DescribeTheirArgumentsAsClosedObjects) {
  // The tools are built without a store, since Spec reads none. The lists hold the snake_case
  // names alone; camelCase aliases that Execute accepts are not offered to the model.
  const struct {
    std::shared_ptr<const toolapi::Tool> tool;
    std::string name;
    std::string mode;
    std::vector<std::string> properties;  // in key order
    std::vector<std::string> required;
  } cases[] = {
      {std::make_shared<ChairmanTodoListTool>(nullptr),
       "chairman_todo_list",
       "readonly",
       {"assignee_employee_id", "include_archived", "priority", "status"},
       {}},
      {std::make_shared<ChairmanTodoCreateTool>(nullptr),
       "chairman_todo_create",
       "none",
       {"assignee_employee_id", "detail", "due_at", "priority", "related_conversation_id",
        "related_employee_id", "status", "tags", "title"},
       {"title"}},
      {std::make_shared<ChairmanTodoUpdateTool>(nullptr),
       "chairman_todo_update",
       "none",
       {"assignee_employee_id", "detail", "due_at", "id", "priority", "related_conversation_id",
        "related_employee_id", "status", "tags", "title"},
       {"id"}},
      {std::make_shared<ChairmanTodoArchiveTool>(nullptr), "chairman_todo_archive", "none", {"id"}, {"id"}},
  };
  for (const auto& c : cases) {
    const toolapi::Spec spec = c.tool->Spec();
    EXPECT_EQ(spec.Name, c.name);
    EXPECT_EQ(spec.PermissionMode, c.mode) << c.name;
    // Turned into one JSON value so that nested keys can be reached by name.
    const base::AnyJson schema = base::ToAnyJson(spec.Parameters);
    EXPECT_EQ(schema["type"], "object") << c.name;
    EXPECT_EQ(schema["additionalProperties"], false) << c.name;
    std::vector<std::string> properties;
    for (const auto& [key, value] : schema["properties"].items()) {
      properties.push_back(key);
      // Each argument has to be described, as this text is what tells the model how to fill it.
      EXPECT_TRUE(value.contains("description")) << c.name << "." << key;
    }
    EXPECT_EQ(properties, c.properties) << c.name;
    // A missing key reads as an empty list here, so this line alone cannot tell an absent required
    // from an empty one.
    EXPECT_EQ(schema.value("required", std::vector<std::string>{}), c.required) << c.name;
    // Applies to create and update; the other two tools have no tags.
    if (schema["properties"].contains("tags")) {
      EXPECT_EQ(schema["properties"]["tags"]["type"], "array");
      EXPECT_EQ(schema["properties"]["tags"]["items"]["type"], "string");
    }
  }
  // Settles what the loop leaves open: the list tool has no required key, not an empty one.
  EXPECT_EQ(ChairmanTodoListTool(nullptr).Spec().Parameters.count("required"), 0u);
  EXPECT_EQ(ChairmanTodoCreateTool(nullptr).Spec().Description,
            "创建一条全局董事长待办，用于记录需要董事长确认、跟进或拍板的事项。");
}

}  // namespace
}  // namespace velmar::tools::chairmantodo
