// The company set-up as the first-run screen and the management screens drive the running velmar:
// the company section and the owner lock, positions and team templates, the tool options, and the
// executive assistant's office made with the scriptable model server, checked in state.db with the
// sqlite3 program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/sqlite_cli.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::VelmarProgram;
using testsupport::OpenAIScript;

// Each test starts the program on a settings file that points at a loopback model server, drives
// it over HTTP, and compares the replies with what the model was asked and with the database rows.
// Serve writes that file and hands over to Restart, which can also run alone to start the program
// over an edited file. Generate and PositionsWithDisabled go through Call, while Sql reads the
// database behind the program's back. Serve has to run before any of these, and a model answer has
// to be set up before the Generate that uses it.
constexpr std::string_view kGenerate = "/api/settings/company/assistant/generate";

// The name, the age of 29 and assistant-03 differ from both the stored defaults and the built-in
// assistant (顾清禾, 27), so a test can tell which source a value came from. The answer is fenced as
// Markdown, so using it also means unwrapping it.
constexpr std::string_view kProfileAnswer =
    "```json\n{\"name\":\"林知夏\",\"age\":29,\"appearance\":\"assistant-03\",\"personality\":{"
    "\"summary\":\"说话利落，爱用便签提醒董事长。\",\"traits\":[\"利落\",\"好奇\"],\"speakingStyle\":\"短句\","
    "\"workStyle\":\"先列清单\",\"quirks\":[\"随身带便签\"],\"boundaries\":[\"不替董事长拍板\"]}}\n```";

// A request that got no response leaves status 0 and null JSON, which no status check here
// accepts.
struct Answer {
  int status = 0;
  Json json;
  // Gives an empty string when the body is not an object or has no error key, so a comparison with
  // an expected error fails with a readable mismatch. An error value that is not a string would
  // throw.
  std::string Error() const { return json.is_object() && json.contains("error") ? json["error"].get<std::string>() : ""; }
};

// Holds the model server for the whole test while the program may be stopped and started several
// times over the same home directory, so settings and rows survive a Restart.
class CompanySettingsProgram : public VelmarProgram {
 protected:
  // The model server comes first because Serve writes its address into the settings. If it fails
  // to start, the test body is skipped but TearDown still runs, with model_ null.
  void SetUp() override {
    auto model = testsupport::OpenAIServer::Start();
    ASSERT_TRUE(model) << model.error().Text();
    model_ = std::move(*model);
    office_ = home_.File("office");
    std::filesystem::create_directories(office_);
  }

  void TearDown() override {
    // The program goes down before the model server, so it is never left running against a closed
    // provider.
    Stop();
    if (model_) model_->Close();
  }

  std::filesystem::path ConfigFile() const { return home_.path() / ".velmar" / "config.yaml"; }

  // Starts velmar; with a default model on the scriptable server unless told otherwise.
  void Serve(bool with_default_model = true) {
    // An ofstream creates no directories, so the parent has to exist before the file is opened.
    std::filesystem::create_directories(home_.path() / ".velmar");
    std::ofstream config(ConfigFile());
    config << "model:\n";
    // Only this line depends on the flag. The provider and its model stay configured, so a refusal
    // without it is about the missing default and not about a missing provider.
    if (with_default_model) config << "  defaultModel: local/chat\n";
    config << "  providers:\n    - name: local\n      baseUrl: " << model_->BaseURL()
           << "\n      models: [chat]\n      enabled: true\n";
    // The stream is still in scope when Restart runs, so it is closed by hand to get the whole
    // text on disk before the program reads it.
    config.close();
    Restart();
  }

  // Does nothing when no program is running, so Restart, TearDown and a test may each call it
  // freely. Every real stop is also a check: after SIGTERM the program must exit with code 0
  // within 10 seconds.
  void Stop() {
    if (!velmar_) return;
    velmar_->Signal(SIGTERM);
    EXPECT_EQ(velmar_->Wait(10s), 0) << velmar_->Output();
    velmar_.reset();
  }

  // Starts velmar over the settings file as it is.
  void Restart() {
    Stop();
    // HTTP clients that honour these variables send outside traffic to a loopback port instead of
    // the network, while NO_PROXY keeps the model server directly reachable.
    auto [child, health] = StartServing({{"HTTP_PROXY", "http://127.0.0.1:9"}, {"NO_PROXY", "127.0.0.1,localhost"}});
    // Stored before the health check, so that a failed start can still print its output and
    // TearDown can still stop the process.
    velmar_.emplace(std::move(child));
    ASSERT_TRUE(health.has_value()) << velmar_->Output();
  }

  // A null body means no Content-Type header and an empty payload, which is how the GET calls are
  // made. A transport failure is recorded here and yields an empty Answer instead of ending the
  // test.
  Answer Call(std::string_view method, std::string_view target, const Json& body = nullptr) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string text;
    if (!body.is_null()) {
      headers.emplace_back("Content-Type", "application/json");
      text = base::EncodeJson(body);
    }
    auto resp = testsupport::Fetch("127.0.0.1:" + std::to_string(port_), method, target, headers, text);
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().Text());
    if (!resp) return {};
    auto parsed = base::ParseJson(resp->body);
    // A body that does not parse is kept as a JSON string, so it still shows up in failure
    // messages.
    return {resp->status, parsed ? *parsed : Json(resp->body)};
  }

  // The path is sent untouched, which lets a test pass blanks or a plain file.
  Answer Generate(const std::string& path) { return Call("POST", kGenerate, Json{{"workspace_path", path}}); }

  // Trailing newlines are stripped so that a single value compares directly, as in "1" for a
  // count. Newlines between several rows stay, and a statement without output gives an empty
  // string.
  std::string Sql(const std::string& sql) {
    std::string out = testsupport::RunSqliteCli(StateDB(), sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // The stored positions with the given one disabled.
  Json PositionsWithDisabled(std::string_view id) {
    // The complete list is fetched and returned as a PUT body, with one flag changed. An id that
    // is not in the list leaves it as it was, without a failure.
    Json items = Call("GET", "/api/settings/agents").json["settings"]["items"];
    for (Json& item : items) {
      if (item["id"] == id) item["enabled"] = false;
    }
    return Json{{"items", items}};
  }

  // Declared before velmar_, so it is destroyed after it.
  std::unique_ptr<testsupport::OpenAIServer> model_;
  // Empty while no program runs; Stop relies on this.
  std::optional<testsupport::ChildProcess> velmar_;
  std::string office_;
};

// The first accepted save locks the owner. From then on a full save passes only if its owner
// profile matches the stored one, and the appearance changes through its own PATCH route.
TEST_F(CompanySettingsProgram, CompanySaveLocksTheOwner) {
  Serve();
  Answer fresh = Call("GET", "/api/settings/company");
  ASSERT_EQ(fresh.status, 200);
  // The fetched section doubles as the body of the later saves, so fields the test does not touch
  // go back as they came.
  Json company = fresh.json["settings"];
  EXPECT_EQ(company["name"], "");
  EXPECT_EQ(company["decorationTheme"], "classic");
  EXPECT_EQ(company["chairmanOfficeStyle"], "style-01");
  EXPECT_EQ(company["projectOfficeStyle"], "style-01");
  EXPECT_EQ(company["desktopPetAutoStart"], false);
  EXPECT_EQ(company["owner"]["title"], "董事长");
  EXPECT_EQ(company["owner"]["appearance"], "chairman-01");
  EXPECT_EQ(company["owner"]["locked"], false);
  EXPECT_EQ(company["assistant"]["title"], "董事长助理");
  EXPECT_EQ(company["assistant"]["appearance"], "assistant-01");
  EXPECT_EQ(company["assistant"]["generated"], false);

  // The company name is still empty, so this save is refused. The owner's name stays in the local
  // copy and is stored by the next save.
  company["owner"]["name"] = "王总";
  Answer nameless = Call("PUT", "/api/settings/company", company);
  EXPECT_EQ(nameless.status, 400);
  EXPECT_EQ(nameless.Error(), "请先填写公司名称");

  company["name"] = " 星河科技 ";
  // Unaccepted choices do not fail the save: chairman-09 is stored as chairman-01 and the effort
  // "HIGH" as an empty string, while " assistant-02 " is only trimmed.
  company["owner"]["appearance"] = "chairman-09";
  company["owner"]["description"] = "喜欢早起";
  company["assistant"]["appearance"] = " assistant-02 ";
  company["assistant"]["reasoningEffort"] = "HIGH";
  Answer saved = Call("PUT", "/api/settings/company", company);
  ASSERT_EQ(saved.status, 200) << saved.json;
  const Json stored = saved.json["settings"];
  EXPECT_EQ(stored["name"], "星河科技");
  EXPECT_EQ(stored["owner"]["locked"], true);
  EXPECT_EQ(stored["owner"]["appearance"], "chairman-01");
  EXPECT_EQ(stored["assistant"]["appearance"], "assistant-02");
  EXPECT_EQ(stored["assistant"]["reasoningEffort"], "");

  Json changed = stored;
  changed["owner"]["description"] = "喜欢熬夜";
  Answer refused = Call("PUT", "/api/settings/company", changed);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.Error(), "董事长档案已锁定，不能修改");
  EXPECT_EQ(Call("GET", "/api/settings/company").json["settings"], stored) << "a refused save changes nothing";

  Json repeated = stored;
  // Neither surrounding blanks nor a cleared locked flag counts as a change: the name is compared
  // trimmed, and the client's flag does not unlock the profile.
  repeated["owner"]["name"] = "  王总 ";
  repeated["owner"]["locked"] = false;
  repeated["decorationTheme"] = "modern";
  Answer again = Call("PUT", "/api/settings/company", repeated);
  ASSERT_EQ(again.status, 200) << again.json;
  EXPECT_EQ(again.json["settings"]["decorationTheme"], "modern");
  EXPECT_EQ(again.json["settings"]["owner"]["locked"], true);

  Answer blank = Call("PATCH", "/api/settings/company/name", Json{{"name", "  "}});
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.Error(), "请输入公司名称");
  Answer renamed = Call("PATCH", "/api/settings/company/name", Json{{"name", " 银河科技 "}});
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.json["settings"]["name"], "银河科技");

  Answer looks = Call("PATCH", "/api/settings/company/owner/appearance", Json{{"appearance", "chairman-03"}});
  ASSERT_EQ(looks.status, 200);
  EXPECT_EQ(looks.json["settings"]["owner"]["appearance"], "chairman-03");
  EXPECT_EQ(looks.json["settings"]["owner"]["locked"], true);
  // This body still carries chairman-01 while the PATCH has stored chairman-03, so the owner no
  // longer matches.
  Answer stale = Call("PUT", "/api/settings/company", again.json["settings"]);
  EXPECT_EQ(stale.status, 400) << "a full save must carry the new appearance to pass the lock";
}

// Positions are saved first because the team templates refer to them by id, including the custom
// 007.
TEST_F(CompanySettingsProgram, PositionsAndTeamTemplatesAreCheckedWhole) {
  Serve();
  const Json builtins = Call("GET", "/api/settings/agents/defaults").json["settings"]["items"];
  ASSERT_TRUE(builtins.is_array());
  ASSERT_FALSE(builtins.empty());
  // The blanks around the id are trimmed on saving, and the disabled OTHER.md source is replaced
  // by an enabled AGENTS.md.
  const Json custom = {{"id", " 007 "},
                       {"name", "运营"},
                       {"enabled", true},
                       {"promptSources", Json::array({Json{{"path", "OTHER.md"}, {"enabled", false}}})},
                       {"toolbox", Json{{"tools", Json::array({"read"})}}}};
  struct Refusal {
    Json items;
    std::string error;
  };
  // Each list breaks one rule. The id 010 is all digits, so only its repetition is at fault.
  const Refusal refusals[] = {
      {Json::array({Json{{"id", "7a"}, {"name", "x"}}}), "岗位编号必须是纯数字: 7a"},
      {Json::array({Json{{"id", "010"}, {"name", "x"}}, Json{{"id", "010"}, {"name", "y"}}}), "duplicate Agent id: 010"},
      {Json::array(), "at least one Agent is required"},
  };
  for (const Refusal& r : refusals) {
    Answer refused = Call("PUT", "/api/settings/agents", Json{{"items", r.items}});
    EXPECT_EQ(refused.status, 400) << r.error;
    EXPECT_EQ(refused.Error(), r.error);
  }
  Answer saved = Call("PUT", "/api/settings/agents", Json{{"items", Json::array({custom})}});
  ASSERT_EQ(saved.status, 200) << saved.json;
  const Json items = saved.json["settings"]["items"];
  // Only the custom position was sent, yet the built-ins are added behind it in their own order,
  // so a PUT cannot remove them by leaving them out.
  ASSERT_EQ(items.size(), builtins.size() + 1) << "the built-ins come back";
  EXPECT_EQ(items[0]["id"], "007");
  EXPECT_EQ(items[0]["promptSources"], Json::array({Json{{"path", "AGENTS.md"}, {"enabled", true}}}));
  EXPECT_EQ(items[1]["id"], builtins[0]["id"]);

  Json teams = Call("GET", "/api/settings/teams").json["settings"];
  ASSERT_TRUE(teams["items"].is_array());
  EXPECT_EQ(Call("GET", "/api/settings/teams/defaults").json["settings"]["defaultTeamTemplateId"], "");
  // The leader 001 is missing from the members on purpose, which is the first refusal below. The
  // variants add it to get past that check and reach the next one.
  const Json team = {{"id", "ops"},
                     {"name", "运营团队"},
                     {"enabled", true},
                     {"leaderAgentType", "001"},
                     {"agentTypes", Json::array({Json{{"type", "007"}}})}};
  Json hidden = team;
  hidden["userVisible"] = false;
  hidden["agentTypes"].push_back(Json{{"type", "001"}});
  Json with_leader = team;
  with_leader["agentTypes"].push_back(Json{{"type", "001"}});
  // Position 006 is here so that disabling it later makes this same template invalid.
  with_leader["agentTypes"].push_back(Json{{"type", "006"}});
  const Json office = {{"id", "company_office"},
                       {"name", "董事长办公室"},
                       {"leaderAgentType", "005"},
                       {"agentTypes", Json::array({Json{{"type", "005"}}})}};
  // The default id is part of each case: ops with a hidden team, company_office although nothing
  // in the item hides it, and an id that matches no item while the team itself is valid.
  const struct {
    std::string default_id;
    Json item;
    std::string error;
  } team_refusals[] = {
      {"ops", team, "Team leader Agent type is not recruitable: 001"},
      {"ops", hidden, "default team template must be user visible: ops"},
      {"company_office", office, "default team template must be user visible: company_office"},
      {"missing", with_leader, "default team template not found: missing"},
  };
  for (const auto& r : team_refusals) {
    Answer refused = Call("PUT", "/api/settings/teams",
                          Json{{"defaultTeamTemplateId", r.default_id}, {"items", Json::array({r.item})}});
    EXPECT_EQ(refused.status, 400) << r.error;
    EXPECT_EQ(refused.Error(), r.error);
  }
  Answer stored = Call("PUT", "/api/settings/teams", Json{{"defaultTeamTemplateId", "ops"}, {"items", Json::array({with_leader})}});
  ASSERT_EQ(stored.status, 200) << stored.json;
  EXPECT_EQ(stored.json["settings"]["defaultTeamTemplateId"], "ops");

  // Disabling a position is accepted even though the stored template uses it. The conflict appears
  // when the same template, accepted a moment ago, is saved again.
  ASSERT_EQ(Call("PUT", "/api/settings/agents", PositionsWithDisabled("006")).status, 200);
  Answer disabled = Call("PUT", "/api/settings/teams", Json{{"defaultTeamTemplateId", "ops"}, {"items", Json::array({with_leader})}});
  EXPECT_EQ(disabled.status, 400);
  EXPECT_EQ(disabled.Error(), "unknown Agent type in Team ops: 006");

  Answer tools = Call("GET", "/api/tools");
  ASSERT_EQ(tools.status, 200);
  const Json list = tools.json["tools"];
  ASSERT_FALSE(list.empty());
  for (size_t i = 1; i < list.size(); ++i) {
    // Strictly less, so the list is sorted by name and no name occurs twice.
    EXPECT_LT(list[i - 1]["name"].get<std::string>(), list[i]["name"].get<std::string>());
  }
  for (const Json& tool : list) {
    EXPECT_NE(tool["groupId"], "other") << tool;
    if (tool["groupId"] == "memory") {
      EXPECT_EQ(tool["unavailableReason"], "长期记忆未开启");
    }
  }
}

TEST_F(CompanySettingsProgram, TheFirstRunCreatesTheAssistantsOfficeOnce) {
  Serve();
  // The temporary stream closes at the end of the statement, so the file exists before the request
  // names it.
  std::ofstream(home_.File("notes.txt")) << "x";
  Answer blank = Generate("  ");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.Error(), "请选择董事长办公室的工作路径");
  Answer file = Generate(home_.File("notes.txt"));
  EXPECT_EQ(file.status, 400);
  EXPECT_EQ(file.Error(), "工作路径必须是文件夹");

  // Saved before generating because the owner's name goes into the prompt checked below, and
  // because this stores assistant-01 as the chosen appearance.
  Json company = Call("GET", "/api/settings/company").json["settings"];
  company["name"] = "星河科技";
  company["owner"]["name"] = "王总";
  ASSERT_EQ(Call("PUT", "/api/settings/company", company).status, 200);

  // A single answer is queued, as only the first successful Generate may ask the model.
  model_->Enqueue(OpenAIScript::TextAnswer(kProfileAnswer));
  Answer made = Generate(office_);
  ASSERT_EQ(made.status, 201) << made.json << velmar_->Output();
  const Json assistant = made.json["settings"]["assistant"];
  EXPECT_EQ(assistant["name"], "林知夏");
  EXPECT_EQ(assistant["age"], 29);
  EXPECT_EQ(assistant["generated"], true);
  EXPECT_EQ(assistant["enabled"], true);
  EXPECT_EQ(assistant["appearance"], "assistant-01") << "the stored choice wins over the model's";
  // The settings keep the summary empty. The model's text is found in the raw answer here and in
  // the employee row read further down.
  EXPECT_EQ(assistant["personality"]["summary"], "");
  EXPECT_EQ(assistant["raw"]["generatedText"], kProfileAnswer);
  const Json office = made.json["conversation"];
  EXPECT_EQ(office["kind"], "company");
  EXPECT_EQ(office["title"], "董事长办公室");
  EXPECT_EQ(office["workspacePath"], office_);
  EXPECT_EQ(office["groupId"].get<std::string>().substr(0, 1), "G");
  EXPECT_EQ(office["teamId"].get<std::string>().substr(0, 1), "T");
  ASSERT_EQ(office["participants"].size(), 1u);
  EXPECT_EQ(office["participants"][0]["role"], "executive_assistant");
  EXPECT_EQ(office["participants"][0]["name"], "林知夏");

  ASSERT_EQ(model_->RequestCount(), 1u);
  const Json request = model_->Requests()[0].JsonBody();
  EXPECT_EQ(request["messages"][1]["content"],
            "董事长称呼：王总\n董事长职位：董事长\n请生成一位全新的董事长助理。appearance 必须从这些值里选择一个："
            "assistant-01, assistant-02, assistant-03, assistant-04。")
      << request;
  const std::string employee = office["participants"][0]["employeeId"].get<std::string>();
  EXPECT_EQ(Sql("SELECT role FROM employees WHERE id = '" + employee + "';"), "executive_assistant");
  EXPECT_NE(Sql("SELECT json_extract(value_json, '$.personality') FROM employees WHERE id = '" + employee + "';")
                .find("说话利落，爱用便签提醒董事长。"),
            std::string::npos);

  Answer again = Generate(office_);
  // An existing office is answered with 200, where its creation gave 201.
  ASSERT_EQ(again.status, 200) << again.json;
  EXPECT_EQ(again.json["conversation"]["id"], office["id"]);
  EXPECT_EQ(model_->RequestCount(), 1u) << "no second profile";
  EXPECT_EQ(Sql("SELECT count(*) FROM employees;"), "1");

  // The default model is asked for even once the assistant exists.
  Stop();
  std::ifstream in(ConfigFile());
  std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = config.find("defaultModel: local/chat");
  // Guards the replace, which would throw on npos if the program had rewritten this line of its
  // settings.
  ASSERT_NE(at, std::string::npos) << config;
  config.replace(at, std::string_view("defaultModel: local/chat").size(), "defaultModel: \"\"");
  std::ofstream(ConfigFile()) << config;
  Restart();
  // The same path gave 200 just before, so the default model is checked before the existing office
  // is handed back.
  Answer no_model = Generate(office_);
  EXPECT_EQ(no_model.status, 400);
  EXPECT_EQ(no_model.Error(), "请先配置默认模型");
}

// The answer is well-formed JSON but is not accepted as a profile. The request still succeeds, and
// nothing of the answer is kept, not even as raw text.
TEST_F(CompanySettingsProgram, AnUnusableAnswerGivesTheBuiltInAssistant) {
  Serve();
  model_->Enqueue(OpenAIScript::TextAnswer("{\"name\":\"小周\",\"age\":17,\"personality\":{\"summary\":\"活泼\"}}"));
  Answer made = Generate(office_);
  ASSERT_EQ(made.status, 201) << made.json;
  EXPECT_EQ(made.json["settings"]["assistant"]["name"], "顾清禾");
  EXPECT_EQ(made.json["settings"]["assistant"]["age"], 27);
  EXPECT_FALSE(made.json["settings"]["assistant"].contains("raw"));
}

TEST_F(CompanySettingsProgram, NoDefaultModelNoAssistant) {
  Serve(/*with_default_model=*/false);
  Answer no_model = Generate(office_);
  EXPECT_EQ(no_model.status, 400);
  EXPECT_EQ(no_model.Error(), "请先配置默认模型");
  // The refusal comes before the provider is contacted.
  EXPECT_EQ(model_->RequestCount(), 0u);
}

TEST_F(CompanySettingsProgram, WithoutTheAssistantPositionNoOfficeIsMade) {
  Serve();
  ASSERT_EQ(Call("PUT", "/api/settings/agents", PositionsWithDisabled("005")).status, 200);
  // A fallback answers any number of requests, so the test does not depend on how often the two
  // attempts ask the model.
  model_->SetFallback(OpenAIScript::TextAnswer(kProfileAnswer));
  // The second attempt shows that the first left nothing behind that would let it through.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Answer refused = Generate(office_);
    EXPECT_EQ(refused.status, 500) << attempt;
    EXPECT_EQ(refused.Error(), "请先创建并启用“董事长助理”岗位") << attempt;
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM conversations;"), "0");
}

TEST_F(CompanySettingsProgram, AFailedStoreLeavesNoAssistantEmployee) {
  Serve();
  // Makes SQLite abort every insert into conversations, so the failure strikes while the office is
  // being stored. The message is searched for in the reply, and the empty employees table shows
  // that no half-made assistant remains.
  Sql("CREATE TRIGGER refuse_office BEFORE INSERT ON conversations BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  model_->SetFallback(OpenAIScript::TextAnswer(kProfileAnswer));
  Answer failed = Generate(office_);
  EXPECT_EQ(failed.status, 500) << failed.json;
  EXPECT_NE(failed.Error().find("disk says no"), std::string::npos) << failed.Error();
  EXPECT_EQ(Sql("SELECT count(*) FROM employees;"), "0");

  Sql("DROP TRIGGER refuse_office;");
  Answer made = Generate(office_);
  // The retry answers 200 and not 201, although the office is only stored now.
  ASSERT_EQ(made.status, 200) << made.json;
  EXPECT_EQ(Sql("SELECT count(*) FROM employees;"), "1");
}

TEST_F(CompanySettingsProgram, TwoRequestsAtOnceMakeOneOffice) {
  Serve();
  model_->SetFallback(OpenAIScript::TextAnswer(kProfileAnswer));
  // The async policy forces a thread for each request; the default policy could defer both calls
  // until get and run them one after the other.
  auto first = std::async(std::launch::async, [&] { return Generate(office_); });
  auto second = std::async(std::launch::async, [&] { return Generate(office_); });
  const Answer a = first.get();
  const Answer b = second.get();
  // One request may create the office (201) and the other find it (200); integer division makes
  // both 2.
  ASSERT_EQ(a.status / 100, 2) << a.json;
  ASSERT_EQ(b.status / 100, 2) << b.json;
  EXPECT_EQ(a.json["conversation"]["id"], b.json["conversation"]["id"]);
  EXPECT_EQ(Sql("SELECT count(*) FROM conversations;"), "1");
  EXPECT_EQ(Sql("SELECT count(*) FROM employees;"), "1");
}

}  // namespace
}  // namespace velmar
