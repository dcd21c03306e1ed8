// The mobile companion's handlers as the cloud relay calls them, with in-memory requests, over the
// assembled API on a real state.db and its real gateway (no run engine, so a delivered run stays
// "queued" and its member busy). Stored rows are checked with the sqlite3 program.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/api/mobile/mobile_companion.h"
#include "internal/api/mobile/portraits.h"
#include "internal/assembly/local_api.h"
#include "internal/base/json.h"
#include "internal/resources/embedded_files.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/registry.h"
#include "internal/toolapi/tool.h"
#include "tests/support/response_recorder.h"
#include "tests/support/sqlite_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar::api::mobile {
namespace {

using base::Json;
using store::testing::At;

// Written out here instead of taken from the handlers, so a change of wording shows up as a
// failing test.
constexpr std::string_view kBusyMember = "该成员正在处理上一条消息，请稍后再发";
constexpr std::string_view kNoSecretary = "请先在 Mac 上初始化董事长秘书";

// What a handler wrote, copied out of the recorder. The json field stays null unless the content
// type is JSON and the body parses.
struct Reply {
  int status = 0;
  std::string body;
  Json json;
  httpserver::Header headers;
  // Gives an empty string when there is no error field, which lets the table tests compare
  // successes and failures in the same way.
  std::string Error() const {
    return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : "";
  }
};

// Asks the production function for the address, so the tests need not know which sprite it picks
// for a person.
std::string spritePath(std::string_view participant, std::string_view name, std::string_view appearance) {
  return mobileSecretaryAvatarURL(participant, name, appearance);
}

// Each test gets a fresh store in its own directory and calls the handlers directly, without a
// listener or routing. The helpers below fill the store, make requests and read the database back.
class MobileCompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    // The API gets the address of web_files_, not its contents, so a test can assign new files
    // later and the handlers will see them.
    api_ = assembly::LocalAPI::New({.Store = store_, .WebFiles = &web_files_});
    mobile_ = api_->Mobile();
    ASSERT_NE(mobile_, nullptr);
  }

  using Handler = std::function<void(httpserver::Request&, httpserver::ResponseWriter&)>;

  // Runs one handler and returns what it recorded. The handler is chosen by the caller, so the
  // path takes no part in routing here.
  Reply Call(std::string method, std::string path, std::string body, const Handler& handler) {
    auto request = httpserver::Request::New(std::move(method), std::move(path));
    EXPECT_TRUE(request);
    if (!request) return {};
    // An empty body is not set at all, so the cases with "" show how a handler treats a request
    // without one.
    if (!body.empty()) {
      request->Headers().Set("Content-Type", "application/json");
      request->SetBody(std::move(body));
    }
    testsupport::ResponseRecorder w;
    handler(*request, w);
    Reply reply{.status = w.Code(), .body = w.Body(), .headers = w.SentHeaders()};
    // Portraits and the plain 404 are not JSON; they are checked through body and headers instead.
    if (reply.headers.Get("Content-Type").starts_with("application/json")) {
      if (auto parsed = base::ParseJson(reply.body)) reply.json = std::move(*parsed);
    }
    return reply;
  }

  Reply Directory() {
    return Call("GET", "/api/mobile/directory", "",
                [&](auto& r, auto& w) { mobile_->HandleMobileCompanyDirectory(r, w); });
  }
  Reply Avatar(const std::string& id) {
    return Call("GET", mobileEmployeeAvatarURL(id), "",
                [&](auto& r, auto& w) { mobile_->HandleMobileEmployeeAvatar(r, w, id); });
  }
  // Reads by default; a change is made by passing "PATCH" and a body to the same handler.
  Reply Configuration(const std::string& id, std::string method = "GET", std::string body = "") {
    return Call(std::move(method), "/api/mobile/employees/" + id + "/configuration", std::move(body),
                [&](auto& r, auto& w) { mobile_->HandleMobileEmployeeConfiguration(r, w, id); });
  }
  // The path carries a fixed "x" while the real target goes in as an argument, so targets of any
  // spelling can be tried without encoding them.
  Reply Chat(const std::string& conversation, const std::string& target) {
    return Call("GET", "/api/mobile/conversations/" + conversation + "/targets/x", "", [&](auto& r, auto& w) {
      mobile_->HandleMobileCompanyConversation(r, w, conversation, target);
    });
  }
  Reply Send(const std::string& conversation, const std::string& target, std::string body) {
    return Call("POST", "/api/mobile/conversations/" + conversation + "/targets/x/messages", std::move(body),
                [&](auto& r, auto& w) { mobile_->HandleMobileCompanyMessage(r, w, conversation, target); });
  }
  Reply Secretary() {
    return Call("GET", "/api/mobile/secretary", "",
                [&](auto& r, auto& w) { mobile_->HandleMobileSecretary(r, w); });
  }
  Reply SendSecretary(std::string body) {
    return Call("POST", "/api/mobile/secretary/messages", std::move(body),
                [&](auto& r, auto& w) { mobile_->HandleMobileSecretaryMessage(r, w); });
  }

  // A separate program reads the database file, so the checks see what was really stored. The
  // output ends in a newline, and an SQL null prints as an empty line, hence the "\n" in several
  // expectations.
  std::string Sql(const std::string& sql) {
    return testsupport::RunSqliteCli((dir_.path() / "state.db").string(), sql);
  }

  // Changes the current settings in place and leaves the rest as stored. A failed assertion
  // returns from this helper, not from the test that called it.
  void EditSettings(const std::function<void(domain::Settings&)>& edit) {
    ASSERT_TRUE(store_->UpdateSettings({}, [&](domain::Settings s) {
      edit(s);
      return base::Result<domain::Settings>(std::move(s));
    }));
  }

  // Sets what the tests vary; the name the directory shows for such a team, "研发", comes from
  // MakeConversation. The update time can be chosen because the secretary lookup compares it.
  domain::Conversation AddConversation(std::string id, std::string_view kind, std::string workspace,
                                       std::vector<domain::ConversationAgent> participants,
                                       base::Time updated = At(0)) {
    domain::Conversation c = store::testing::MakeConversation(std::move(id));
    c.Kind = std::string(kind);
    c.WorkspacePath = std::move(workspace);
    c.Participants = std::move(participants);
    c.UpdatedAt = updated;
    EXPECT_TRUE(store_->CreateConversation({}, c));
    return c;
  }

  // Stores just the employee: no conversation is created or required, and several tests rely on
  // that. The participant ID has to match an Agent's ID where a test wants the two to be the same
  // person.
  domain::Employee AddEmployee(std::string id, std::string conversation, std::string participant,
                               std::string name, std::string_view role = domain::kEmployeeRoleEmployee,
                               std::string_view status = domain::kEmployeeStatusActive) {
    domain::Employee e{.ID = std::move(id),
                       .AgentType = "002",
                       .RuntimeConfig = domain::EmployeeRuntimeConfig{.ModelName = "p/m1"},
                       .ParticipantID = std::move(participant),
                       .ConversationID = std::move(conversation),
                       .WorkspacePath = "D:\\work\\shop\\",
                       .TeamID = "T0001",
                       .TeamName = "研发",
                       .Name = std::move(name),
                       .Title = "工程师",
                       .Role = std::string(role),
                       .Status = std::string(status),
                       .CreatedAt = At(0),
                       .UpdatedAt = At(0)};
    EXPECT_TRUE(store_->CreateEmployee({}, e));
    return e;
  }

  // A participant entry inside a conversation, separate from the employee record. Its title
  // differs from the employee's, which shows which of the two an answer was built from.
  static domain::ConversationAgent Agent(std::string id, std::string name,
                                         std::string_view role = domain::kEmployeeRoleEmployee) {
    return {.ID = std::move(id),
            .Type = "002",
            .Name = std::move(name),
            .Title = "职员",
            .Role = std::string(role)};
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // companion, the API and the store go before the files and the directory they use.
  testsupport::TempDir dir_;
  resources::EmbeddedFS web_files_ = resources::EmbeddedFS::FromFiles({});
  std::shared_ptr<store::SQLiteStore> store_;
  std::unique_ptr<assembly::LocalAPI> api_;
  std::shared_ptr<MobileCompanion> mobile_;
};

// Carries a given spec into a registry; running the tool gives an empty result.
class SpecTool final : public toolapi::Tool {
 public:
  explicit SpecTool(toolapi::Spec spec) : spec_(std::move(spec)) {}
  base::Result<domain::ToolResult> Execute(const base::Context&, const toolapi::Execution&) const override {
    return domain::ToolResult{};
  }
  toolapi::Spec Spec() const override { return spec_; }

 private:
  toolapi::Spec spec_;
};

// The agents' registry as the run engine would hold it: built-in tools and an MCP server's.
class FixedTools final : public settings::RuntimeTools {
 public:
  // Builds the registry once from the given specs, and each later call to Current returns that
  // same one.
  explicit FixedTools(std::vector<toolapi::Spec> specs) {
    toolapi::ToolList list;
    for (toolapi::Spec& spec : specs) list.push_back(std::make_shared<SpecTool>(std::move(spec)));
    registry_ = std::make_shared<toolapi::StaticRegistry>(toolapi::NewStaticRegistry(list));
  }
  std::shared_ptr<const toolapi::Registry> Current() const override { return registry_; }
  // Does nothing, so a refresh cannot change the tools a test has set up.
  void Refresh(const base::Context&) override {}

 private:
  std::shared_ptr<const toolapi::Registry> registry_;
};

// Asking for a string where the JSON holds another type throws, so a wrongly typed entry fails the
// test.
std::vector<std::string> Strings(const Json& list) {
  std::vector<std::string> out;
  for (const Json& item : list) out.push_back(item.get<std::string>());
  return out;
}

// Seeds conversations and people that each meet or miss one rule, then checks the filtering, the
// fallbacks and the orders.
TEST_F(MobileCompanionTest, DirectoryListsActiveTeamsAndPeopleInOrder) {
  // Project "zzz" would sort last by name, so the office's first place shows that the company rule
  // goes before the project. Zoe likewise has to beat Adam by role.
  AddConversation(
      "conv-office", domain::kConversationKindCompany, "Z:\\zzz",
      {Agent("assistant", "Zoe", domain::kEmployeeRoleExecutiveAssistant), Agent("adam", "Adam")});
  // By name Amy would lead; Zed comes first in this team because of the leader role.
  AddConversation("conv-b", domain::kConversationKindTeam, "D:\\work\\shop\\",
                  {Agent("lead", "Zed", domain::kEmployeeRoleTeamLeader), Agent("amy", "Amy")});
  domain::Conversation empty = store::testing::MakeConversation("conv-a");
  // The blank team name falls back to the trimmed title, and the blank team ID to the
  // conversation's ID. No employee is added here, so this is also the team without members.
  empty.Team.Name = "  ";
  empty.Title = " Alpha ";
  empty.TeamID = "  ";
  empty.GroupID = "G0007";
  empty.WorkspacePath = "C:\\shop";
  ASSERT_TRUE(store_->CreateConversation({}, empty));
  // Archived, so neither it nor the person working in it may appear.
  domain::Conversation archived = store::testing::MakeConversation("conv-old");
  archived.ArchivedAt = At(5);
  ASSERT_TRUE(store_->CreateConversation({}, archived));
  // Neither a team nor a company conversation, so it is left out by kind.
  AddConversation("conv-chat", "direct", "", {Agent("solo", "Solo")});

  AddEmployee("e-zoe", "conv-office", "assistant", "Zoe", domain::kEmployeeRoleExecutiveAssistant);
  AddEmployee("e-adam", "conv-office", "adam", "Adam");
  AddEmployee("e-amy", "conv-b", "amy", "Amy");
  AddEmployee("e-zed", "conv-b", "lead", "Zed", domain::kEmployeeRoleTeamLeader);
  // From here on each person misses a different condition: inactive, blank participant ID,
  // archived conversation, unlisted kind of conversation, no conversation at all.
  AddEmployee("e-gone", "conv-b", "gone", "Gone", domain::kEmployeeRoleEmployee,
              domain::kEmployeeStatusInactive);
  AddEmployee("e-blank", "conv-b", "  ", "Blank");
  AddEmployee("e-old", "conv-old", "dev", "Old");
  AddEmployee("e-solo", "conv-chat", "solo", "Solo");
  AddEmployee("e-none", "", "x", "Nowhere");

  Reply reply = Directory();
  ASSERT_EQ(reply.status, 200) << reply.body;
  // No company name has been set yet, so the fallback text is expected; the end of the test sets
  // one with blanks around it.
  EXPECT_EQ(reply.json["companyName"], "我的公司");
  const Json& teams = reply.json["teams"];
  // Three of the five conversations remain once the archived and the direct one are gone.
  ASSERT_EQ(teams.size(), 3u) << teams.dump();
  EXPECT_EQ(teams[0]["conversationId"], "conv-office");
  EXPECT_EQ(Strings(teams[0]["memberIds"]), (std::vector<std::string>{"e-zoe", "e-adam"}));
  EXPECT_EQ(teams[0]["defaultMemberId"], "e-zoe");
  EXPECT_EQ(teams[0]["kind"], "company");
  // Same project "shop": by name, "Alpha" before "研发".
  EXPECT_EQ(teams[1]["conversationId"], "conv-a");
  EXPECT_EQ(teams[1]["id"], "conv-a");
  EXPECT_EQ(teams[1]["name"], "Alpha");
  EXPECT_EQ(teams[1]["groupId"], "G0007");
  EXPECT_EQ(teams[1]["projectName"], "shop");
  // An empty team sends an empty array but no default member, so the phone must be ready for the
  // missing field.
  EXPECT_EQ(teams[1]["memberIds"], Json::array());
  EXPECT_FALSE(teams[1].contains("defaultMemberId"));
  EXPECT_EQ(teams[2]["conversationId"], "conv-b");
  EXPECT_EQ(teams[2]["name"], "研发");
  EXPECT_FALSE(teams[2].contains("groupId"));
  EXPECT_EQ(Strings(teams[2]["memberIds"]), (std::vector<std::string>{"e-zed", "e-amy"}));
  EXPECT_EQ(teams[2]["defaultMemberId"], "e-zed");

  std::vector<std::string> members;
  for (const Json& m : reply.json["members"]) members.push_back(m["id"].get<std::string>());
  // These four share one team name, so the name alone decides: Adam, Amy, Zed, Zoe. Leaders get no
  // preference in this list, unlike in memberIds.
  EXPECT_EQ(members, (std::vector<std::string>{"e-adam", "e-amy", "e-zed", "e-zoe"}));
  const Json& amy = reply.json["members"][1];
  EXPECT_EQ(amy["avatarUrl"], "/api/mobile/employees/e-amy/avatar");
  EXPECT_EQ(amy["projectName"], "shop");
  EXPECT_EQ(amy["modelName"], "p/m1");
  EXPECT_EQ(amy["appearance"], "");
  // The override is present because the employee has a runtime configuration, even though its
  // toolbox was left at its defaults.
  EXPECT_TRUE(amy["toolboxOverride"].is_object());
  EXPECT_FALSE(amy.contains("description"));
  EXPECT_EQ(Strings(amy["lockedToolNames"]).front(), "send_message");

  // The blanks are trimmed, and the next request already shows the new name because settings are
  // read each time.
  EditSettings([](domain::Settings& s) { s.Company.Name = "  星河科技 "; });
  EXPECT_EQ(Directory().json["companyName"], "星河科技");
}

// One employee goes through several stored pictures: the usable one is sent itself, the others
// lead to the sprite.
TEST_F(MobileCompanionTest, PortraitIsTheOwnPictureOrTheSprite) {
  const std::string sprite = spritePath("amy", "Amy", "");
  // The file name drops the leading slash of the address. Assigning here reaches the handlers
  // because they hold a pointer to this object.
  web_files_ = resources::EmbeddedFS::FromFiles({{sprite.substr(1), "sprite-png"}});
  domain::Employee amy = AddEmployee("e-amy", "conv-b", "amy", "Amy");

  // In order: a PNG with content, a type that is not accepted, a payload that is not base64, and
  // an empty payload. The last three all have to give the sprite, with status 200.
  struct Case {
    std::string image;
    std::string want_type;
    std::string want_body;
  } cases[] = {
      {"data:image/png;base64,iVBORw==", "image/png", std::string("\x89PNG", 4)},
      {"data:image/gif;base64,R0lG", "image/png", "sprite-png"},
      {"data:image/png;base64,@@@@", "image/png", "sprite-png"},
      {"data:image/png;base64,", "image/png", "sprite-png"},
  };
  for (const Case& c : cases) {
    amy.CustomAppearanceImage = c.image;
    ASSERT_TRUE(store_->UpdateEmployee({}, amy));
    Reply reply = Avatar("e-amy");
    EXPECT_EQ(reply.status, 200) << c.image;
    EXPECT_EQ(reply.headers.Get("Content-Type"), c.want_type) << c.image;
    EXPECT_EQ(reply.body, c.want_body) << c.image;
    // These headers are checked for the employee's own picture; a sprite's headers are the static
    // file code's business.
    if (c.want_body != "sprite-png") {
      EXPECT_EQ(reply.headers.Get("Cache-Control"), "private, max-age=300");
      EXPECT_EQ(reply.headers.Get("X-Content-Type-Options"), "nosniff");
    }
  }

  // An unknown employee is a JSON error with a text, unlike the plain 404 for a missing sprite
  // further down.
  Reply unknown = Avatar("e-nobody");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Error(), "公司成员或会话不存在");

  // A sprite the web UI lacks is the plain 404.
  amy.Appearance = "assistant-04";
  // With the picture gone and another appearance chosen, the address names a file that is not
  // among the single one provided above.
  amy.CustomAppearanceImage.clear();
  ASSERT_TRUE(store_->UpdateEmployee({}, amy));
  Reply missing = Avatar("e-amy");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
}

// Reads a configuration and checks the choices it offers next to the employee's current values.
TEST_F(MobileCompanionTest, ConfigurationOffersModelsToolsAndServers) {
  EditSettings([](domain::Settings& s) {
    s.Model.ProviderName = "p";
    s.Model.DefaultModel = "m1";
    // Provider q is disabled, yet its model is still expected in the list as "q/x".
    s.Model.Providers = {{.Name = "p", .Models = {"m1", "m2"}, .Enabled = true},
                         {.Name = "q", .Models = {"x"}, .Enabled = false}};
    // Stored out of order and with a blank name between them: the answer drops the blank one and
    // puts alpha before zeta.
    s.MCP.Servers = {{.Name = "zeta", .Enabled = true}, {.Name = "  "}, {.Name = "alpha"}};
  });
  AddEmployee("e-amy", "conv-b", "amy", "Amy");

  Reply reply = Configuration("e-amy");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json& c = reply.json;
  // The defaults are expected empty although the settings name a default model, and the default
  // toolbox below has null for every list.
  EXPECT_EQ(c["defaultModelName"], "");
  EXPECT_EQ(c["usesDefaultToolbox"], false);
  EXPECT_EQ(c["defaultToolbox"],
            Json::parse(R"({"toolGroups":null,"tools":null,"disabledTools":null,"skills":null,
                                                 "disabledMcpServers":null})"));
  // The toolbox and the locked names appear twice in the answer, once at the top and once inside
  // the employee, and the two have to agree.
  EXPECT_EQ(c["toolbox"], c["employee"]["effectiveToolbox"]);
  EXPECT_EQ(c["lockedToolNames"], c["employee"]["lockedToolNames"]);
  std::vector<std::string> models;
  for (const Json& m : c["models"]) models.push_back(m["id"].get<std::string>());
  EXPECT_EQ(models, (std::vector<std::string>{"p/m1", "p/m2", "q/x"}));
  EXPECT_EQ(c["models"][2]["providerName"], "q");
  ASSERT_FALSE(c["tools"].empty());
  std::vector<std::string> tools;
  for (const Json& t : c["tools"]) tools.push_back(t["name"].get<std::string>());
  EXPECT_TRUE(std::ranges::is_sorted(tools));
  EXPECT_EQ(c["mcpServers"],
            Json::parse(R"([{"name":"alpha","enabled":false},{"name":"zeta","enabled":true}])"));
  EXPECT_TRUE(c["skills"].is_array());

  Reply unknown = Configuration("e-nobody");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.Error(), "公司成员或会话不存在");
}

// Uses a companion of its own with a fixed registry in place of the assembled one, so the exact
// tool list is known.
TEST_F(MobileCompanionTest, ConfigurationToolsAreTheRegistryOnesWithoutMCP) {
  AddEmployee("e-amy", "conv-b", "amy", "Amy");
  // Gateway and WebFiles stay unset, since reading a configuration delivers no message and serves
  // no file.
  MobileCompanion companion(
      {.Settings = store_,
       .Conversations = store_,
       .Employees = store_,
       .Runs = store_,
       .Tools = std::make_shared<FixedTools>(std::vector<toolapi::Spec>{
           {.Name = "write"}, {.Name = "github_issue", .Source = "mcp"}, {.Name = "bash"}})});
  Reply reply = Call("GET", "/api/mobile/employees/e-amy/configuration", "",
                     [&](auto& r, auto& w) { companion.HandleMobileEmployeeConfiguration(r, w, "e-amy"); });
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::vector<std::string> tools;
  for (const Json& t : reply.json["tools"]) tools.push_back(t["name"].get<std::string>());
  // The tool with source "mcp" is gone and the other two are sorted by name, though "write" was
  // registered first.
  EXPECT_EQ(tools, (std::vector<std::string>{"bash", "write"}));
}

// Covers a record that lacks its runtime configuration altogether, for both reading and changing.
TEST_F(MobileCompanionTest, ConfigurationWithoutRuntimeConfigIsRefused) {
  AddEmployee("e-amy", "conv-b", "amy", "Amy");
  // Cuts the field out of the stored JSON behind the store's back; the next request has to notice
  // it.
  Sql("UPDATE employees SET value_json = json_remove(value_json, '$.runtimeConfig') WHERE id = 'e-amy'");
  Reply read = Configuration("e-amy");
  // Reading gives the general internal failure, while the change below is a conflict whose text
  // names the missing configuration.
  EXPECT_EQ(read.status, 500);
  EXPECT_EQ(read.Error(), "读取公司通讯信息失败，请稍后重试");
  Reply update = Configuration("e-amy", "PATCH", R"({"model_name":"x"})");
  EXPECT_EQ(update.status, 409);
  EXPECT_EQ(update.Error(), "员工运行配置缺失，请先完成数据升级");
}

// Sends changes one after another to the same employee and checks the stored record after each,
// refused ones included.
TEST_F(MobileCompanionTest, ConfigurationUpdateRules) {
  AddEmployee("e-amy", "conv-b", "amy", "Amy");
  // Reads one value of the stored runtime configuration by its JSON path; an absent or null value
  // comes back as "\n".
  auto stored = [&](std::string_view path) {
    return Sql("SELECT json_extract(value_json, '$.runtimeConfig." + std::string(path) +
               "') FROM employees WHERE id = 'e-amy'");
  };
  // The cases build on one another, so their order matters. Nulls and unknown fields count as no
  // change. A request for the default toolbox is refused even beside a model name, and that name
  // is not stored either. "  q/x  " is stored as "q/x", and a blank name clears the model.
  struct Case {
    std::string body;
    int status;
    std::string error;
    std::string model_after;
  } cases[] = {
      {"{}", 400, "没有需要更新的配置", "p/m1\n"},
      {R"({"model_name":null,"use_default_toolbox":null,"toolbox_override":null,"other":1})", 400,
       "没有需要更新的配置", "p/m1\n"},
      {"", 400, "能力配置格式不正确", "p/m1\n"},
      {R"({"model_name":5})", 400, "能力配置格式不正确", "p/m1\n"},
      {R"({"use_default_toolbox":true,"model_name":"x"})", 400,
       "员工入职后使用独立能力配置，不能恢复为岗位模板", "p/m1\n"},
      {R"({"use_default_toolbox":false})", 200, "", "p/m1\n"},
      {R"({"model_name":"  q/x  "})", 200, "", "q/x\n"},
      {R"({"model_name":"  "})", 200, "", "\n"},
  };
  for (const Case& c : cases) {
    Reply reply = Configuration("e-amy", "PATCH", c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << " " << reply.body;
    EXPECT_EQ(reply.Error(), c.error) << c.body;
    // Checked after refusals too, so a case that answers 400 but still writes something would
    // fail.
    EXPECT_EQ(stored("modelName"), c.model_after) << c.body;
  }

  // Four entries shrink to one: " read_file " is trimmed, its repeat and the empty name are
  // dropped, and send_message is not stored because it is locked.
  Reply toolbox = Configuration(
      "e-amy", "PATCH", R"({"toolbox_override":{"tools":[" read_file ","send_message","read_file",""]}})");
  ASSERT_EQ(toolbox.status, 200) << toolbox.body;
  EXPECT_EQ(stored("toolbox.tools"), "[\"read_file\"]\n");
  // A list the request does not mention is stored as null, not as an empty array.
  EXPECT_EQ(stored("toolbox.skills"), "\n");
  const std::vector<std::string> locked = Strings(toolbox.json["lockedToolNames"]);
  EXPECT_NE(std::ranges::find(locked, "send_message"), locked.end());
  // The locked tool was left out of the stored list but is back in the toolbox in effect, beside
  // the chosen one.
  const std::vector<std::string> effective = Strings(toolbox.json["toolbox"]["tools"]);
  EXPECT_NE(std::ranges::find(effective, "send_message"), effective.end());
  EXPECT_NE(std::ranges::find(effective, "read_file"), effective.end());
  // Still empty from the last table case: a change of the toolbox alone leaves the model as it
  // was.
  EXPECT_EQ(toolbox.json["employee"]["modelName"], "");
  // Compares the timestamps as text, and shows that the change wrote a new update time.
  EXPECT_EQ(Sql("SELECT updated_at > '2025-03-01T00:00:00' FROM employees WHERE id = 'e-amy'"), "1\n");
}

// Follows a message from the answer to the stored turn, then shows who counts as busy afterwards.
TEST_F(MobileCompanionTest, MessageToAMemberIsDeliveredOnceItIsFree) {
  domain::Conversation team = AddConversation("conv-b", domain::kConversationKindTeam, "/w",
                                              {Agent("lead", "Zed"), Agent("amy", "Amy")});

  // The blanks around the text are trimmed and the unknown field is ignored, so the answer holds
  // "你好".
  Reply sent = Send("conv-b", "amy", R"({"content":" 你好 ","extra":true})");
  ASSERT_EQ(sent.status, 202) << sent.body;
  const Json& message = sent.json["message"];
  EXPECT_TRUE(message["id"].get<std::string>().starts_with("msg-")) << message;
  EXPECT_EQ(message["conversationId"], "conv-b");
  EXPECT_EQ(message["agentId"], "amy");
  EXPECT_EQ(message["role"], "user");
  EXPECT_EQ(message["content"], "你好");
  EXPECT_TRUE(message.contains("createdAt"));
  const Json& run = sent.json["run"];
  EXPECT_TRUE(run["id"].get<std::string>().starts_with("run-")) << run;
  EXPECT_EQ(run["conversationId"], "conv-b");
  EXPECT_EQ(run["agentId"], "amy");
  EXPECT_EQ(run["status"], "queued");
  // The permission mode is not part of the answer, so it is read from the stored turn.
  EXPECT_EQ(Sql("SELECT json_extract(value_json, '$.toolPermissionMode') FROM conversation_turns "
                "WHERE agent_id = 'amy'"),
            "full_access\n");

  // Amy's first run is still queued, so the second message is refused. The count below stays at 1,
  // which shows the refused text was not stored either.
  Reply again = Send("conv-b", "amy", R"({"content":"还在吗"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.Error(), kBusyMember);
  EXPECT_EQ(Sql("SELECT count(*) FROM messages WHERE agent_id = 'amy'"), "1\n");

  // The group is addressed by the target "group" and accepts a message although Amy is busy.
  Reply group = Send("conv-b", "group", R"({"content":"大家好"})");
  ASSERT_EQ(group.status, 202) << group.body;
  EXPECT_EQ(group.json["message"]["agentId"], "group");
  // The run is optional in the answer to a group message, so it is checked just when present.
  if (group.json.contains("run")) {
    EXPECT_EQ(group.json["run"]["agentId"], "group");
  }

  Reply snapshot = Chat("conv-b", "amy");
  ASSERT_EQ(snapshot.status, 200);
  EXPECT_EQ(snapshot.json["isRunning"], true);
  EXPECT_EQ(Chat("conv-b", "lead").json["isRunning"], true) << "the group message started the leader's run";
}

// Pairs bad bodies with a conversation that does not exist: the error about the body has to win,
// and the lookup comes after it.
TEST_F(MobileCompanionTest, MessageChecksComeInOrder) {
  AddConversation("conv-b", domain::kConversationKindTeam, "/w", {Agent("amy", "Amy")});
  // The JSON around the long text takes 14 bytes, so 65523 characters make a body of 65537, one
  // more than 64 KiB. "Group" with a capital is not the group target and is looked up as a member
  // who does not exist.
  struct Case {
    std::string conversation;
    std::string target;
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"conv-missing", "amy", R"({"content":"   "})", 400, "消息内容不能为空"},
      {"conv-missing", "amy", R"({"content":")" + std::string(65537 - 14, 'x') + R"("})", 413,
       "消息内容过大"},
      {"conv-missing", "amy", R"({"content":5})", 400, "消息格式不正确"},
      {"conv-missing", "amy", "", 400, "消息格式不正确"},
      {"conv-b", "Group", R"({"content":"hi"})", 404, "公司成员或会话不存在"},
      {"conv-b", "nobody", R"({"content":"hi"})", 404, "公司成员或会话不存在"},
      {"conv-missing", "amy", R"({"content":"hi"})", 404, "公司成员或会话不存在"},
  };
  for (const Case& c : cases) {
    Reply reply = Send(c.conversation, c.target, c.body);
    EXPECT_EQ(reply.status, c.status) << c.error;
    EXPECT_EQ(reply.Error(), c.error);
    Reply secretary = SendSecretary(c.body);
    // There is no secretary here, so valid bodies fail with a different text; just the errors
    // about the body are shared by both handlers.
    if (c.status != 404) {
      EXPECT_EQ(secretary.Error(), c.error) << "secretary";
    }
  }
  // None of the refused requests, to the team or to the secretary, may leave a message behind.
  EXPECT_EQ(Sql("SELECT count(*) FROM messages"), "0\n");
  EXPECT_EQ(Chat("conv-b", "Group").status, 404);
}

// One office is seen as a member's chat, as the secretary's chat and as the group, first for its
// messages and then for the running state.
TEST_F(MobileCompanionTest, ChatSnapshotsShowTheirMessagesAndRunState) {
  AddConversation("conv-office", domain::kConversationKindCompany, "/w",
                  {Agent("assistant", "Zoe", domain::kEmployeeRoleExecutiveAssistant), Agent("amy", "Amy")});
  for (int i = 0; i < 150; ++i) {
    char id[16];
    // The number is padded to three digits, so the IDs run from msg-000 to msg-149 in the order of
    // their times.
    std::snprintf(id, sizeof id, "msg-%03d", i);
    ASSERT_TRUE(store_->AddMessage(
        {}, store::testing::MakeMessage(id, "conv-office", "amy", domain::kRoleUser, "", At(i))));
  }
  // A message with a tool call and no text. The member's chat leaves it out, while the secretary's
  // chat shows it with empty content.
  domain::Message tool_only =
      store::testing::MakeMessage("msg-tool", "conv-office", "amy", domain::kRoleAssistant, "", At(500));
  tool_only.Content.clear();
  tool_only.ToolCalls = {{.ID = "call-1", .Name = "read_file"}};
  ASSERT_TRUE(store_->AddMessage({}, tool_only));
  ASSERT_TRUE(store_->AddMessage(
      {}, store::testing::MakeMessage("msg-group", "conv-office", "group", domain::kRoleUser, "", At(600))));

  Reply member = Chat("conv-office", "amy");
  ASSERT_EQ(member.status, 200) << member.body;
  const Json& messages = member.json["messages"];
  ASSERT_EQ(messages.size(), 100u);
  // Of Amy's 150 messages with a number the last 100 remain, 050 to 149. If the tool message were
  // dropped after the cut instead of before it, 99 would be left.
  EXPECT_EQ(messages[0]["id"], "msg-050");
  EXPECT_EQ(messages[99]["id"], "msg-149");
  EXPECT_EQ(member.json["target"],
            Json::parse(R"({"id":"amy","name":"Amy","title":"职员","kind":"member"})"));
  EXPECT_EQ(member.json["isRunning"], false);

  Reply secretary = Secretary();
  ASSERT_EQ(secretary.status, 200) << secretary.body;
  const Json& all = secretary.json["messages"];
  ASSERT_EQ(all.size(), 100u);
  // The secretary's chat takes the last 100 of everything in the office, so the tool message and
  // the group message fill its final two places.
  EXPECT_EQ(all[98]["id"], "msg-tool");
  EXPECT_EQ(all[98]["content"], "");
  EXPECT_EQ(all[99]["id"], "msg-group");
  EXPECT_EQ(secretary.json["isRunning"], false);

  // Two agents' posts to the group, one of them seen twice, beside the stored group message.
  ASSERT_TRUE(store_->CreateRun(
      {}, store::testing::MakeRun("run-1", "conv-office", "amy", "", "completed", At(700))));
  ASSERT_TRUE(store_->CreateRun(
      {}, store::testing::MakeRun("run-2", "conv-office", "assistant", "", "completed", At(701))));
  // Both events below carry this same content with groupMessageId "gm-1", under different runs and
  // event IDs.
  const base::AnyJson post = {{"scope", "group"},
                              {"fromAgentId", "amy"},
                              {"fromAgentName", "Amy"},
                              {"groupMessageId", "gm-1"},
                              {"content", "进度如何"}};
  ASSERT_TRUE(
      store_->AppendEvent({}, store::testing::MakeEvent("evt-1", "run-1", "conv-office",
                                                        domain::kEventAgentMessageDelivered, At(610), post)));
  ASSERT_TRUE(
      store_->AppendEvent({}, store::testing::MakeEvent("evt-2", "run-2", "conv-office",
                                                        domain::kEventAgentMessageDelivered, At(611), post)));
  Reply group = Chat("conv-office", "group");
  ASSERT_EQ(group.status, 200) << group.body;
  const Json& posts = group.json["messages"];
  // One stored message and two events make two posts, because the events share a group message ID
  // and are shown once.
  ASSERT_EQ(posts.size(), 2u) << posts.dump();
  EXPECT_EQ(posts[0]["id"], "msg-group");
  // The chairman's own message has no sender name; the agent's post carries the name from the
  // event and the role "assistant".
  EXPECT_FALSE(posts[0].contains("senderName"));
  EXPECT_EQ(posts[1]["id"], "gm-1");
  EXPECT_EQ(posts[1]["senderName"], "Amy");
  EXPECT_EQ(posts[1]["role"], "assistant");
  EXPECT_EQ(group.json["target"]["kind"], "group");
  EXPECT_EQ(group.json["target"]["title"], "团队群聊");
  EXPECT_EQ(group.json["target"]["name"], "研发");

  // A run waiting for permission counts as running in Amy's chat and in the group, but not for
  // another member and not for the secretary.
  ASSERT_TRUE(store_->CreateRun({}, store::testing::MakeRun("run-3", "conv-office", "amy", "",
                                                            domain::kRunWaitingPermission, At(800))));
  EXPECT_EQ(Chat("conv-office", "amy").json["isRunning"], true);
  EXPECT_EQ(Chat("conv-office", "group").json["isRunning"], true);
  EXPECT_EQ(Chat("conv-office", "assistant").json["isRunning"], false);
  EXPECT_EQ(Secretary().json["isRunning"], false);
  // A queued run does count for the secretary, even though it is Amy's and not the assistant's.
  ASSERT_TRUE(store_->CreateRun(
      {}, store::testing::MakeRun("run-4", "conv-office", "amy", "", domain::kRunQueued, At(801))));
  EXPECT_EQ(Secretary().json["isRunning"], true);
}

// Adds conversations step by step, so the answer changes from no secretary to the newest office,
// and then sends that secretary messages.
TEST_F(MobileCompanionTest, SecretaryIsTheNewestOfficeAssistant) {
  // Both handlers have to give the same answer while there are no conversations at all.
  for (Reply reply : {Secretary(), SendSecretary(R"({"content":"在吗"})")}) {
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.Error(), kNoSecretary);
  }
  // A team with an assistant and an office without one are no secretary's office.
  AddConversation("conv-team", domain::kConversationKindTeam, "/w",
                  {Agent("assistant", "Team", domain::kEmployeeRoleExecutiveAssistant)}, At(90));
  // Updated at 90, later than both real offices below, so a choice by time alone would pick the
  // wrong conversation.
  AddConversation("conv-empty", domain::kConversationKindCompany, "/w", {Agent("amy", "Amy")}, At(90));
  EXPECT_EQ(Secretary().status, 404);

  AddConversation("conv-old", domain::kConversationKindCompany, "/w",
                  {Agent("old", "Old", domain::kEmployeeRoleExecutiveAssistant)}, At(10));
  // Zoe is listed second in her office, behind Amy, so she has to be found by role and not by
  // position.
  domain::ConversationAgent zoe = Agent("zoe", "Zoe", domain::kEmployeeRoleExecutiveAssistant);
  zoe.Appearance = "assistant-02";
  AddConversation("conv-new", domain::kConversationKindCompany, "/w", {Agent("amy", "Amy"), zoe}, At(20));
  // Set so the stored turn can show that the effort comes from the company's assistant settings.
  EditSettings([](domain::Settings& s) { s.Company.Assistant.ReasoningEffort = "high"; });

  Reply snapshot = Secretary();
  ASSERT_EQ(snapshot.status, 200) << snapshot.body;
  EXPECT_EQ(snapshot.json["conversationId"], "conv-new");
  EXPECT_EQ(snapshot.json["secretary"], Json({{"id", "zoe"},
                                              {"name", "Zoe"},
                                              {"title", "职员"},
                                              {"appearance", "assistant-02"},
                                              {"avatarUrl", spritePath("zoe", "Zoe", "assistant-02")}}));

  Reply sent = SendSecretary(R"({"content":"帮我看看日程"})");
  ASSERT_EQ(sent.status, 202) << sent.body;
  EXPECT_EQ(sent.json["message"]["agentId"], "zoe");
  EXPECT_EQ(sent.json["run"]["agentId"], "zoe");
  // Joins the two stored values with a blank, so one comparison covers the reasoning effort and
  // the permission mode.
  EXPECT_EQ(
      Sql("SELECT json_extract(value_json, '$.reasoningEffort') || ' ' || "
          "json_extract(value_json, '$.toolPermissionMode') FROM conversation_turns WHERE agent_id = 'zoe'"),
      "high full_access\n");
  // The first message's run is still queued, so this one is refused with the secretary's own text
  // and not the member's.
  Reply busy = SendSecretary(R"({"content":"再看看"})");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.Error(), "秘书正在处理上一条消息，请稍后再发");
  EXPECT_EQ(Secretary().json["isRunning"], true);
}

// Closes the store under a working API and checks that each handler answers 500 in its own words.
TEST_F(MobileCompanionTest, AClosedStoreIsAnInternalFailureInEachHandlersWords) {
  AddConversation("conv-office", domain::kConversationKindCompany, "/w",
                  {Agent("zoe", "Zoe", domain::kEmployeeRoleExecutiveAssistant)}, At(20));
  // Closed after the office was added; a failed read must not be mistaken for a company without a
  // secretary, which would be 404.
  ASSERT_TRUE(store_->Close());
  struct Case {
    std::string name;
    Reply reply;
    std::string text;
  };
  // The requests run while this array is being built, after the store was closed. The directory's
  // text is the one for conversations, which means the settings read before them still succeeded.
  const Case cases[] = {
      {"directory", Directory(), "读取团队目录失败，请稍后重试"},
      {"secretary", Secretary(), "读取秘书信息失败，请稍后重试"},
      {"secretary message", SendSecretary(R"({"content":"在吗"})"), "读取秘书信息失败，请稍后重试"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, 500) << c.name;
    EXPECT_EQ(c.reply.Error(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace velmar::api::mobile
