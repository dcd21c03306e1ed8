// Installed plugins on the running program: the MCP server of a signed package installed in the
// state folder is started from its installed files at start-up, its tools are offered to the
// agents and called through it, with exactly the environment the plugin layer gives; a plugin
// whose installed manifest is gone leaves the plugin tools out and the program serves on. The
// plugin endpoints: uploads through curl -F refused by the program (it trusts only its own
// publisher) without a trace, the action paths, the mention catalog and the check of a message's
// mentions, an MCP save whose servers fail keeping the plugin's tools, and an uninstallation
// taking them from the next run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json.h"
#include "internal/plugins/service.h"
#include "tests/e2e/model_program.h"
#include "tests/support/loopback_server.h"
#include "tests/support/openai_server.h"
#include "tests/support/plugin_package.h"
#include "tests/support/proc_table.h"
#include "tests/support/process.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testsupport::OpenAIScript;

const std::string kServerCommand =
    std::string(VELMAR_NODE) + " " + VELMAR_MCP_PEERS_DIR +
    "/node_modules/@modelcontextprotocol/server-everything/dist/index.js stdio";

class PluginToolsProgram : public testing::ModelProgram {
 protected:
  void SetUp() override { StartModel(); }

  std::string StateFolder() const { return (home_.path() / ".velmar" / "workspaces").string(); }
  std::string InstalledFolder() const { return StateFolder() + "/plugins/installed/acme-tools"; }

  // Installs the fixture into the program's state folder the way the plugin service does, trusting
  // the test's own publisher, and records the installation in the program's settings file.
  void InstallFixture(const std::string& server_command = kServerCommand) {
    auto installed = InstallUnrecorded(server_command);
    ASSERT_TRUE(installed) << installed.error().Text();
    // JSON is YAML: the record as the settings file keeps it.
    std::ofstream(home_.path() / ".velmar" / "config.yaml", std::ios::app)
        << "plugins: {\"installations\": [" << base::ToJsonText(*installed) << "]}\n";
  }

  // The fixture's files installed into the program's state folder, recorded only in a settings file
  // of the test's own (a fresh one each time): to the program, a folder without a record.
  base::Result<domain::PluginInstallation> InstallUnrecorded(const std::string& server_command = kServerCommand) {
    auto publisher = testsupport::TestPublisher::Create(keys_.path().string());
    if (!publisher) return base::Fail(publisher.error());
    auto bytes = testsupport::BuildPluginPackage(testsupport::AcmePlugin(server_command), *publisher,
                                                 keys_.path().string());
    if (!bytes) return base::Fail(bytes.error());
    std::shared_ptr<store::SQLiteStore> seed =
        testsupport::OpenTestStore(StateDB(), home_.File("seed-config-" + std::to_string(seeds_++) + ".yaml"));
    if (seed == nullptr) return base::Fail("the seed store did not open");
    plugins::Service service(
        {.StatePath = StateFolder(), .Store = seed, .Trusted = {{"acme-test-1", publisher->PublicKey()}}});
    auto installed = service.InstallZip(base::Context::Background(), *bytes, "zip");
    if (!seed->Close()) return base::Fail("the seed store did not close");
    if (!installed) return base::Fail(installed.error());
    return installed->Installation;
  }

  base::Result<std::string> FixturePackage(const testsupport::TestPublisher& publisher) {
    return testsupport::BuildPluginPackage(testsupport::AcmePlugin(kServerCommand), publisher, keys_.path().string());
  }

  struct Answer {
    int status = 0;
    Json json;
  };

  // curl against the program: its status and the JSON it answered.
  Answer Curl(const std::string& method, const std::string& target, std::vector<std::string> args) {
    const std::string out = home_.File("curl.out");
    args.insert(args.begin(), {"-sS", "-o", home_.File("curl.body"), "-w", "%{http_code}", "-X", method});
    args.push_back("http://127.0.0.1:" + std::to_string(port_) + target);
    auto curl = testsupport::ChildProcess::Start("/usr/bin/curl", args, {}, out);
    EXPECT_TRUE(curl) << curl.error().Text();
    if (!curl) return {};
    EXPECT_EQ(curl->Wait(60s), 0) << curl->Output();
    std::ifstream body(home_.File("curl.body"));
    const std::string text((std::istreambuf_iterator<char>(body)), std::istreambuf_iterator<char>());
    return {std::atoi(curl->Output().c_str()), base::ParseJson(text).value_or(Json())};
  }
  Answer Send(const std::string& method, const std::string& target, const Json& body) {
    return Curl(method, target, {"-H", "Content-Type: application/json", "--data-binary", body.dump()});
  }

  // A web UI conversation of one agent, for messages with mentions.
  std::string WebConversation(const std::string& title) {
    Json created;
    EXPECT_EQ(Post("/v1/conversations",
                   {{"creationMode", "empty"}, {"title", title}, {"workspacePath", home_.File("workspace")}},
                   &created),
              201);
    return created["conversation"]["id"].get<std::string>();
  }

  // Every file under the state folder's plugins folder, and the spill files an upload may leave.
  std::vector<std::string> PluginFilesAndSpills() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(StateFolder(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string path = it->path().string();
      if (path.find("/plugins/") != std::string::npos || path.find(".velmar-upload") != std::string::npos) {
        found.push_back(path);
      }
    }
    return found;
  }

  int Post(const std::string& target, const Json& body, Json* answer) {
    auto conn = testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_));
    EXPECT_TRUE(conn);
    if (!conn) return 0;
    EXPECT_TRUE(conn->SendRequest(
        "POST", target, {{"Connection", "close"}, {"Content-Type", "application/json"}}, body.dump()));
    auto resp = conn->ReadResponse(false);
    EXPECT_TRUE(resp);
    if (!resp) return 0;
    *answer = base::ParseJson(resp->body).value_or(Json());
    return resp->status;
  }

  // Posts a message to a new team (titled, so that only its agent asks the model) and waits until the model
  // was asked `requests` times in all; the model's requests tell the rest.
  void RunOnce(const std::string& title, const std::string& text, size_t requests) {
    Json created;
    ASSERT_EQ(Post("/v1/conversations",
                   {{"creationMode", "empty"}, {"title", title}, {"workspacePath", home_.File("workspace")}},
                   &created),
              201);
    Json posted;
    ASSERT_EQ(Post("/v1/conversations/" + created["conversation"]["id"].get<std::string>() + "/messages",
                   {{"text", text}}, &posted),
              201);
    ASSERT_TRUE(model_->WaitForRequests(requests));
  }

  static std::vector<std::string> ToolsOffered(const testsupport::RecordedRequest& request) {
    std::vector<std::string> names;
    const Json body = request.JsonBody();
    if (!body.contains("tools")) return names;
    for (const Json& tool : body["tools"]) names.push_back(tool["function"]["name"].get<std::string>());
    return names;
  }
  static bool Offers(const testsupport::RecordedRequest& request, std::string_view name) {
    auto names = ToolsOffered(request);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const Json body = request.JsonBody();
    for (const Json& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
        return message["content"].is_string() ? message["content"].get<std::string>()
                                              : message["content"].dump();
      }
    }
    return "";
  }

  testsupport::TempDir keys_;
  int seeds_ = 0;
};

TEST_F(PluginToolsProgram, AnInstalledPluginsToolsAreOfferedAndCalled) {
  InstallFixture();
  ASSERT_FALSE(HasFailure());
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  model_->Enqueue(
      OpenAIScript().ToolCall(0, "call_env", "acme-tools__srv__get-env", "{}").Finish("tool_calls").Done());
  model_->Enqueue(OpenAIScript::TextAnswer("看过了"));
  RunOnce("插件组", "看看插件的环境", 2);
  auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 2u) << velmar.Output();
  EXPECT_TRUE(Offers(requests[0], "acme-tools__srv__echo"));
  EXPECT_TRUE(Offers(requests[0], "send_message"));
  auto seen = base::ParseJson(ToolResultSent(requests[1], "call_env"));
  ASSERT_TRUE(seen) << ToolResultSent(requests[1], "call_env");
  EXPECT_EQ(seen->value("PLUGIN_ROOT", ""), InstalledFolder());
  EXPECT_EQ(seen->value("PLUGIN_DATA", ""), StateFolder() + "/plugins/data/acme-tools");
  EXPECT_EQ(seen->value("ACME_MODE", ""), "test");
  EXPECT_FALSE(seen->contains("PATH")) << seen->dump();
  EXPECT_FALSE(seen->contains("HOME")) << seen->dump();

  // Without its installed manifest the plugin gives no tools; the program starts all the same.
  velmar.Signal(SIGTERM);
  ASSERT_EQ(velmar.Wait(10s), 0) << velmar.Output();
  std::filesystem::remove(InstalledFolder() + "/.codex-plugin/plugin.json");
  auto [again, again_health] = StartServing(Offline());
  ASSERT_TRUE(again_health.has_value()) << again.Output();
  EXPECT_NE(again.Output().find("加载插件 MCP 工具失败"), std::string::npos) << again.Output();
  EXPECT_NE(again.Output().find("插件 acme-tools 的清单不可用"), std::string::npos) << again.Output();
  model_->Enqueue(OpenAIScript::TextAnswer("没有插件"));
  RunOnce("重启后的插件组", "再看看", 3);
  requests = model_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(Offers(requests[2], "acme-tools__srv__echo"));
  EXPECT_TRUE(Offers(requests[2], "send_message"));
}

// Without a plugin: empty lists; an upload the program cannot accept refused with the reason, and
// nothing written; the action paths that name no operation.
TEST_F(PluginToolsProgram, ThePluginEndpointsRefuseWhatTheyCannotInstall) {
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  Answer listed = Curl("GET", "/api/plugins", {});
  EXPECT_EQ(listed.status, 200);
  EXPECT_EQ(listed.json, Json::parse(R"({"settings":{"installations":[]},"official":[]})")) << listed.json;
  Answer mentions = Curl("GET", "/api/plugins/mentions", {});
  EXPECT_EQ(mentions.json, Json::parse(R"({"plugins":[]})")) << mentions.json;

  auto publisher = testsupport::TestPublisher::Create(keys_.path().string());
  ASSERT_TRUE(publisher) << publisher.error().Text();
  auto bytes = FixturePackage(*publisher);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  const std::string zip = home_.File("acme.zip");
  std::ofstream(zip, std::ios::binary) << *bytes;
  // Past the package limit but within the body's, and past the body's.
  const std::string large = home_.File("large.zip"), huge = home_.File("huge.zip");
  std::ofstream(large).close();
  std::filesystem::resize_file(large, (uint64_t{65} << 20));
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, (uint64_t{73} << 20));

  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string error;
  } uploads[] = {
      {"the fixture's publisher", {"-F", "file=@" + zip}, 400, "插件发布者不受信任"},
      {"a JSON body", {"-H", "Content-Type: application/json", "--data-binary", "{}"}, 400, "无法读取插件包"},
      {"another field", {"-F", "upload=@" + zip}, 400, "请选择插件 ZIP 文件"},
      {"65 MiB", {"-F", "file=@" + large}, 400, "插件包为空或超过 64MB"},
      {"73 MiB", {"-F", "file=@" + huge}, 400, "无法读取插件包"},
  };
  for (const auto& u : uploads) {
    Answer got = Curl("POST", "/api/plugins/import", u.args);
    EXPECT_EQ(got.status, u.status) << u.name << ": " << got.json;
    EXPECT_EQ(got.json.value("error", ""), u.error) << u.name;
  }
  EXPECT_EQ(PluginFilesAndSpills(), std::vector<std::string>{}) << "a refused upload leaves nothing";
  EXPECT_EQ(Curl("GET", "/api/plugins", {}).json, listed.json);

  const struct {
    const char* method;
    const char* target;
    int status;
    std::string error;
  } actions[] = {
      {"DELETE", "/api/plugins/acme-tools/install", 400, "插件尚未安装"},
      {"POST", "/api/plugins/acme-tools", 404, "插件操作不存在"},
      {"POST", "/api/plugins/a/b/c", 404, "插件操作不存在"},
      {"PUT", "/api/plugins/acme-tools/install", 404, "插件操作不存在"},
      {"POST", "/api/plugins/%20%20/install", 404, "插件操作不存在"},
      {"POST", "/api/plugins/Acme/install", 400, "插件 ID 只能包含小写字母、数字、横线和下划线"},
      {"POST", "/api/plugins/x/install", 400, "官方插件不存在"},
  };
  for (const auto& a : actions) {
    Answer got = Curl(a.method, a.target, {});
    EXPECT_EQ(got.status, a.status) << a.method << " " << a.target << ": " << got.json;
    EXPECT_EQ(got.json.value("error", ""), a.error) << a.method << " " << a.target;
  }

  const std::string conversation = WebConversation("没有插件的组");
  Answer mentioned = Send("POST", "/api/conversations/" + conversation + "/messages",
                          {{"content", "用插件"}, {"plugin_mentions", {{{"kind", "plugin"}, {"pluginId", "acme-tools"}}}}});
  EXPECT_EQ(mentioned.status, 400);
  EXPECT_EQ(mentioned.json.value("error", ""), "所选插件已被卸载或停用，请重新选择");
}

TEST_F(PluginToolsProgram, AnInstalledPluginIsMentionedKeptAndRemoved) {
  InstallFixture();
  ASSERT_FALSE(HasFailure());
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  Answer listed = Curl("GET", "/api/plugins", {});
  ASSERT_EQ(listed.json["settings"]["installations"].size(), 1u) << listed.json;
  EXPECT_EQ(listed.json["settings"]["installations"][0]["id"], "acme-tools");
  const std::string name = listed.json["settings"]["installations"][0]["name"].get<std::string>();
  Answer catalog = Curl("GET", "/api/plugins/mentions", {});
  ASSERT_EQ(catalog.json["plugins"].size(), 1u) << catalog.json;
  EXPECT_EQ(catalog.json["plugins"][0]["id"], "acme-tools");
  ASSERT_EQ(catalog.json["plugins"][0]["skills"].size(), 1u) << catalog.json;
  EXPECT_EQ(catalog.json["plugins"][0]["skills"][0]["name"], "acme-tools:pdf");
  EXPECT_EQ(catalog.json["plugins"][0]["skills"][0]["label"], "pdf");

  // Each accepted message goes to a team of its own, so that each is one run and one model request.
  auto messages = [&](const std::string& title) { return "/api/conversations/" + WebConversation(title) + "/messages"; };
  size_t asked = 0;
  const struct {
    const char* name;
    Json mentions;
    int status;
    Json stored;  // the message's pluginMentions, or the error's text
  } cases[] = {
      {"a plugin twice",
       {{{"kind", "plugin"}, {"pluginId", " acme-tools "}, {"pluginName", "bogus"}},
        {{"kind", "plugin"}, {"pluginId", "acme-tools"}}},
       200,
       {{{"kind", "plugin"}, {"pluginId", "acme-tools"}, {"pluginName", name}}}},
      {"a skill by its label", {{{"kind", "plugin_skill"}, {"pluginId", "acme-tools"}, {"skillName", "pdf"}}}, 400,
       "所选插件 Skill 已不可用，请重新选择"},
      {"a skill by its name", {{{"kind", "plugin_skill"}, {"pluginId", "acme-tools"}, {"skillName", "acme-tools:pdf"}}},
       200,
       {{{"kind", "plugin_skill"}, {"pluginId", "acme-tools"}, {"pluginName", name}, {"skillName", "acme-tools:pdf"}}}},
      {"a kind in capitals", {{{"kind", "Plugin"}, {"pluginId", "acme-tools"}}}, 400, "插件引用格式不正确，请重新选择"},
  };
  for (const auto& c : cases) {
    if (c.status == 200) model_->Enqueue(OpenAIScript::TextAnswer("好的"));
    Answer got = Send("POST", messages(c.name), {{"content", "用插件"}, {"plugin_mentions", c.mentions}});
    ASSERT_EQ(got.status, c.status) << c.name << ": " << got.json;
    if (c.status == 200) {
      EXPECT_EQ(got.json["message"]["pluginMentions"], c.stored) << c.name << ": " << got.json;
      ASSERT_TRUE(model_->WaitForRequests(++asked)) << c.name;
    } else {
      EXPECT_EQ(got.json.value("error", ""), c.stored.get<std::string>()) << c.name;
    }
  }

  // A save whose stdio server works and whose HTTP server answers 500: no MCP tool at all, the
  // plugin's stay, and the built-ins and send_message.
  auto failing = testsupport::LoopbackServer::Start([](httpserver::Request&, httpserver::ResponseWriter& w) {
    httpserver::WritePlainError(w, 500, "broken");
  });
  ASSERT_TRUE(failing) << failing.error().Text();
  const Json servers{
      {"servers",
       {{{"name", "ref"}, {"command", VELMAR_NODE},
         {"args", {std::string(VELMAR_MCP_PEERS_DIR) + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js", "stdio"}},
         {"enabled", true}},
        {{"name", "broken"}, {"type", "http"}, {"url", (*failing)->URL("/mcp")}, {"enabled", true}}}}};
  Answer saved = Send("PUT", "/api/settings/mcp", servers);
  EXPECT_EQ(saved.status, 200) << saved.json;
  model_->Enqueue(OpenAIScript::TextAnswer("还在"));
  RunOnce("保存之后的组", "还有哪些工具", ++asked);
  auto requests = model_->Requests();
  const testsupport::RecordedRequest& after_save = requests.back();
  for (const std::string& tool : ToolsOffered(after_save)) {
    EXPECT_FALSE(tool.starts_with("ref__") || tool.starts_with("broken__")) << tool;
  }
  EXPECT_TRUE(Offers(after_save, "acme-tools__srv__echo"));
  EXPECT_TRUE(Offers(after_save, "send_message"));
  EXPECT_TRUE(Offers(after_save, "read"));
  (*failing)->Close();

  Answer removed = Curl("DELETE", "/api/plugins/acme-tools/install/", {});
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.json, Json::parse(R"({"removed":true})"));
  model_->Enqueue(OpenAIScript::TextAnswer("没了"));
  RunOnce("卸载之后的组", "插件还在吗", ++asked);
  requests = model_->Requests();
  EXPECT_FALSE(Offers(requests.back(), "acme-tools__srv__echo"));
  EXPECT_TRUE(Offers(requests.back(), "send_message"));
  Answer again = Curl("DELETE", "/api/plugins/acme-tools/install", {});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.json.value("error", ""), "插件尚未安装");
  Answer gone = Send("POST", messages("卸载之后再引用"), {{"content", "再用插件"}, {"plugin_mentions", {{{"kind", "plugin"}, {"pluginId", "acme-tools"}}}}});
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.json.value("error", ""), "所选插件已被卸载或停用，请重新选择");
  EXPECT_FALSE(std::filesystem::exists(InstalledFolder()));
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

// What runs of a plugin goes with it: after an uninstallation no server process of the plugin is
// left, however many recompositions started one.
TEST_F(PluginToolsProgram, UninstallingAPluginStopsItsServers) {
  const std::string mark = "acme-e2e-" + std::to_string(::getpid());
  const auto running = [&] { return testsupport::ProcessesWithArgument(mark); };
  InstallFixture(kServerCommand + " " + mark);
  ASSERT_FALSE(HasFailure());
  // The test's own installation left its inspection's server running here; only the program's count.
  for (pid_t own : running()) ::kill(own, SIGKILL);
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return running().empty(); }));
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  ASSERT_EQ(Send("PUT", "/api/settings/mcp", {{"servers", Json::array()}}).status, 200);  // a recomposition
  EXPECT_EQ(running().size(), 2u) << "start-up's server and the recomposition's";

  Answer removed = Curl("DELETE", "/api/plugins/acme-tools/install", {});
  ASSERT_EQ(removed.status, 200) << removed.json;
  EXPECT_TRUE(testsupport::EventuallyTrue([&] { return running().empty(); })) << running().size();
  EXPECT_FALSE(std::filesystem::exists(InstalledFolder()));
}

// kill -9 while an uninstallation stops the plugin's server (its record already gone, its folder
// not yet): the next start removes the folder, so that the plugin is listed nowhere and can be
// installed again.
TEST_F(PluginToolsProgram, AKillDuringUninstallLeavesThePluginReinstallable) {
  const std::string mark = "acme-linger-" + std::to_string(::getpid());
  const std::string stopping = home_.File("server-stopping");
  const std::string lingering = std::string(VELMAR_PYTHON) + " " + VELMAR_MCP_STANDIN + " stdio --linger " +
                                testsupport::ShellQuote(stopping) + " " + mark;
  InstallFixture(lingering);
  ASSERT_FALSE(HasFailure());
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  auto uninstall = testsupport::ChildProcess::Start(
      "/usr/bin/curl", {"-sS", "-X", "DELETE", "http://127.0.0.1:" + std::to_string(port_) + "/api/plugins/acme-tools/install"},
      {}, home_.File("uninstall.out"));
  ASSERT_TRUE(uninstall) << uninstall.error().Text();
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return std::filesystem::exists(stopping); })) << velmar.Output();
  velmar.Signal(SIGKILL);
  EXPECT_TRUE(velmar.Wait(10s).has_value());
  uninstall->Wait(30s);
  for (pid_t orphan : testsupport::ProcessesWithArgument(mark)) ::kill(orphan, SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(InstalledFolder())) << "killed before the folder went";

  auto [again, again_health] = StartServing(Offline());
  ASSERT_TRUE(again_health.has_value()) << again.Output();
  EXPECT_FALSE(std::filesystem::exists(InstalledFolder()));
  EXPECT_FALSE(std::filesystem::exists(StateFolder() + "/plugins/data/acme-tools"));
  EXPECT_EQ(Curl("GET", "/api/plugins", {}).json["settings"]["installations"], Json::array());
  EXPECT_EQ(Curl("DELETE", "/api/plugins/acme-tools/install", {}).json.value("error", ""), "插件尚未安装");
}

// What a kill during an installation leaves (the folder moved into place before its record was
// written, a half-extracted temporary folder, the data folder the inspection made): the next start
// removes it all, so that nothing is listed and a new installation does not meet the folder at its
// rename. The program trusts only its own publisher, so the test's plugin is placed as the killed
// installation would have left it.
TEST_F(PluginToolsProgram, WhatAKilledInstallationLeftIsRemovedAtStart) {
  auto unrecorded = InstallUnrecorded();
  ASSERT_TRUE(unrecorded) << unrecorded.error().Text();
  const std::string half = StateFolder() + "/plugins/installed/.install-acme-tools-x1y2z3";
  std::filesystem::create_directories(half + "/bin");
  std::ofstream(half + "/bin/server") << "#!/bin/sh\n";
  ASSERT_TRUE(std::filesystem::exists(InstalledFolder()));

  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();
  EXPECT_FALSE(std::filesystem::exists(InstalledFolder()));
  EXPECT_FALSE(std::filesystem::exists(half));
  EXPECT_FALSE(std::filesystem::exists(StateFolder() + "/plugins/data/acme-tools"));
  EXPECT_EQ(Curl("GET", "/api/plugins", {}).json["settings"]["installations"], Json::array());
  EXPECT_EQ(Curl("DELETE", "/api/plugins/acme-tools/install", {}).json.value("error", ""), "插件尚未安装");
}

}  // namespace
}  // namespace velmar
