// The business circle on the running velmar, a StubServer playing the cloud (and a second one a
// node may be bound to instead): the executive assistant's model, the scriptable server, calls the
// business-circle tools in its runs (browsing, publishing two ImageMagick pictures of its workspace)
// and the cloud sees the employee, the node's proof, the form parts and the stable IDs; a save of
// the MCP settings keeps the tools bound; a node bound elsewhere sends nothing. The chairman's image
// upload and the forwarded feed point the cloud's image addresses at the local proxy.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/resources/builtin_agents.h"
#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "internal/tools/businesscircle/business_request.h"
#include "tests/e2e/model_program.h"
#include "tests/e2e/webui_calls.h"
#include "tests/support/api_call.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/http_client.h"
#include "tests/support/multipart_form.h"
#include "tests/support/openai_server.h"
#include "tests/support/process.h"
#include "tests/support/stub_server.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::MultipartForm;
using testsupport::OpenAIScript;
using testsupport::StubAnswer;

// A route is the method and the path without the query. It selects both the answers the cloud
// gives and the requests it has recorded, so a request for "/v1/business-circle/posts?scope=all"
// is found under the first one.
constexpr std::string_view kPostsRoute = "GET /v1/business-circle/posts";
constexpr std::string_view kImagesRoute = "POST /v1/business-circle/images";
constexpr std::string_view kPublishRoute = "POST /v1/business-circle/posts";

// Counts by the start of the target, whatever the method, so a tool that used another route of the
// circle would be noticed too.
size_t CircleRequests(const testsupport::StubServer& cloud) {
  size_t n = 0;
  for (const auto& request : cloud.Requests()) n += request.target.starts_with("/v1/business-circle");
  return n;
}

// Built from a fixed byte, so each call gives the same value and the credential file, the request
// headers and the log search can be compared with one another.
std::string NodeSecret() { return "ovn_" + base::Base64URLEncode(std::string(32, '\x62')); }

// Each test starts with a seeded company, a node bound to cloud_ and a signed-in account. The
// scripted model decides which tools a run calls, and the assertions read what reached the cloud
// and what went back to the model.
class BusinessCircleProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    for (auto* stub : {&cloud_, &other_cloud_}) {
      auto started = testsupport::StubServer::Start();
      ASSERT_TRUE(started) << started.error().Text();
      *stub = std::move(*started);
    }
    StartModel();
    fs::create_directories(workspace_);
    fs::create_directories(tmp_);
    // The toolbox is taken from the built-in position the employee holds, so the tests see the
    // tools that position really offers rather than a list of their own.
    domain::AgentToolboxConfig assistant_toolbox;
    for (const domain::AgentConfig& position : resources::BuiltInAgentConfigs()) {
      if (position.ID == "005") assistant_toolbox = position.Toolbox;
    }
    // The database is written before the program is started. "pa" ties the participant to the
    // employee, and RunToEnd addresses its messages to it.
    Seed([&](store::SQLiteStore& s) {
      domain::Conversation c = store::testing::MakeConversation("conv-1");
      c.Kind = domain::kConversationKindCompany;
      c.WorkspacePath = workspace_.string();
      c.Participants = {{.ID = "pa", .EmployeeID = "0001", .Type = "005", .Name = "林知夏",
                         .Role = "executive_assistant"}};
      domain::Employee e{.ID = "0001", .AgentType = "005", .ParticipantID = "pa", .ConversationID = "conv-1",
                         .WorkspacePath = c.WorkspacePath, .Name = "林知夏", .Title = "董事长助理",
                         .Role = "executive_assistant", .Status = "active", .Appearance = "assistant-01"};
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "你是董事长助理。", .Toolbox = assistant_toolbox};
      return s.CreateConversation({}, c).has_value() && s.CreateEmployee({}, e).has_value();
    });
    // The binding is written before the program starts and names the same server as the
    // environment below; the tools refuse to work when the node is bound to another one, as the
    // first test shows.
    Bind(cloud_->URL());
    auto env = testsupport::CloudEnv(cloud_->URL(), home_.path());
    // The program gets a temporary folder of its own, so that a file it leaves behind can be told
    // from those of other processes.
    env["TMPDIR"] = tmp_.string();
    Serve(env);
    SignIn();
  }

  void TearDown() override {
    // The program is stopped before the log is searched, so that lines written while it shuts down
    // are covered as well.
    Stop();
    EXPECT_EQ(log_.find(NodeSecret()), std::string::npos) << "the node secret reached the log";
    ModelProgram::TearDown();
  }

  // The node bound to server_url, as an earlier version wrote it (the secret in the file).
  void Bind(const std::string& server_url) {
    testsupport::WriteEarlierNodeCredential(testsupport::NodeCredentialPath(home_.path()), server_url,
                                            NodeSecret());
  }

  void SignIn() {
    // Signing in makes the program ask the cloud for the login and for the company, so both
    // answers are queued before the call. The token at-1 is the one later requests must carry.
    cloud_->Enqueue("POST /v1/auth/login", testsupport::SignedIn(200, "at-1", "rt-1"));
    cloud_->Enqueue("POST /v1/companies/claim-current", StubAnswer::Body(200, "{}"));
    auto login = Call("POST", "/api/social/auth/login", "{}");
    ASSERT_EQ(login.status, 200) << login.body;
  }

  // Returns the file's bytes, so that a test can compare them with what the cloud received. args
  // goes to the shell unquoted because it holds several words, as in "-size 40x30 xc:orange".
  std::string Picture(const std::string& args, const fs::path& out) {
    EXPECT_EQ(std::system(("/usr/bin/convert " + args + " '" + out.string() + "'").c_str()), 0);
    return testsupport::ReadFile(out);
  }

  testsupport::ApiAnswer Upload(const std::string& form) {
    return Call("POST", "/api/social/business-circle/images", form,
                {{"Content-Type", testsupport::kFormContentType}});
  }

  // A message to the assistant with full access (its ask tools run unasked); the run once it ended.
  std::string RunToEnd(std::string_view content) {
    const base::Json body = {{"agent_id", "pa"}, {"content", content}, {"tool_permission_mode", "full_access"}};
    auto sent = Call("POST", "/api/conversations/conv-1/messages", body.dump());
    EXPECT_EQ(sent.status, 200) << sent.body;
    const std::string run = base::ParseJson(sent.body).value_or(base::Json())["run"].value("id", "");
    // The message is answered while the run is still going, so the database is watched until the
    // run has completed; the log is shown if it does not.
    EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed")
        << Log();
    return run;
  }
  void Script(std::string_view call_id, std::string_view tool, const base::Json& arguments) {
    // Queues one model answer. Each request of the model takes the next one, so the order of these
    // calls is the course of the run, and a text answer has to follow to end it. The arguments
    // travel as a JSON text inside the JSON, hence the dump.
    model_->Enqueue(OpenAIScript().ToolCall(0, call_id, tool, arguments.dump()).Finish("tool_calls").Done());
  }

  // A tool's result goes back to the model in the next request, as a message of role "tool" with
  // the call's ID. The result is empty when that request holds no such message.
  static std::string ToolResultSent(const testsupport::RecordedRequest& request, std::string_view call_id) {
    const base::Json body = request.JsonBody();
    for (const auto& message : body["messages"]) {
      if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == call_id) {
        return message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
      }
    }
    return "";
  }
  static std::vector<std::string> OfferedTools(const testsupport::RecordedRequest& request) {
    std::vector<std::string> names;
    const base::Json body = request.JsonBody();
    for (const auto& tool : body["tools"]) names.push_back(tool["function"].value("name", ""));
    return names;
  }
  // Upload tests use this to see that a form's temporary files are gone, after a refusal as well
  // as after a success.
  bool TmpEmpty() const { return fs::is_empty(tmp_); }

  std::unique_ptr<testsupport::StubServer> cloud_;
  std::unique_ptr<testsupport::StubServer> other_cloud_;
  fs::path workspace_ = home_.path() / "office";
  fs::path tmp_ = home_.path() / "tmp";
};

// Three runs share one program: list and publish, list again after the settings were saved, and
// list once more after the node was bound elsewhere.
TEST_F(BusinessCircleProgram, TheAssistantBrowsesAndPublishesAsItselfAndStaysBoundAfterAnMCPSave) {
  const std::string first = Picture("-size 40x30 xc:orange", workspace_ / "a.png");
  fs::create_directories(workspace_ / "pics");
  const std::string second = Picture("-size 8x8 xc:navy", workspace_ / "pics" / "b.png");
  // Defaults rather than queued answers, because these routes are asked more than once in this
  // test.
  cloud_->SetDefault(std::string(kPostsRoute), StubAnswer::Body(200, R"({"data":{"posts":[]}})"));
  cloud_->SetDefault(std::string(kImagesRoute), StubAnswer::Body(201, R"({"data":{}})"));
  cloud_->SetDefault(std::string(kPublishRoute), StubAnswer::Body(201, R"({"data":{"id":"post-1"}})"));
  // The run takes three model requests: the first is answered with the list call, the second with
  // the publish call and the third with the closing text. So the list's result is found in the
  // second request and the post's in the third.
  Script("c-list", "list_business_circle_posts", base::Json::object());
  // One picture is named relative to the workspace and the other by its absolute path in a
  // subfolder; both must be found, and both are sent under their bare file names.
  Script("c-pub", "publish_business_circle_post",
         {{"content", "新品发布"}, {"image_paths", {"a.png", (workspace_ / "pics" / "b.png").string()}}});
  model_->Enqueue(OpenAIScript::TextAnswer("已发布"));
  const std::string run = RunToEnd("看看商务圈，然后发布新品");

  auto requests = model_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The assistant's position offers the six, in the registry's order.
  std::vector<std::string> offered;
  for (const std::string& name : OfferedTools(requests[0])) {
    if (name.find("business_circle") != std::string::npos) offered.push_back(name);
  }
  const std::vector<std::string> six = {"list_business_circle_posts",    "read_business_circle_post",
                                        "publish_business_circle_post",  "comment_business_circle_post",
                                        "react_business_circle_content", "delete_business_circle_content"};
  EXPECT_EQ(offered, six);
  auto listed = base::ParseJson(Call("GET", "/api/tools").body);
  ASSERT_TRUE(listed);
  std::map<std::string, std::string> modes;
  for (const auto& tool : (*listed)["tools"]) modes[tool.value("name", "")] = tool.value("permissionMode", "");
  // In the order of the six names above. The tools marked "ask" still run without a question here,
  // because RunToEnd sends its messages with full access.
  const std::string want_modes[] = {"readonly", "readonly", "ask", "ask", "none", "ask"};
  for (size_t i = 0; i < six.size(); ++i) EXPECT_EQ(modes[six[i]], want_modes[i]) << six[i];

  // The list call, as the employee of this node.
  EXPECT_EQ(ToolResultSent(requests[1], "c-list"), R"({"data":{"posts":[]}})");
  const auto list = cloud_->Requests(kPostsRoute).at(0);
  // The call had no arguments, so scope and sort are the defaults the tool fills in.
  EXPECT_EQ(list.target, "/v1/business-circle/posts?scope=all&sort=latest");
  EXPECT_EQ(list.Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(list.Header("X-Orlavanta-Node-Secret"), NodeSecret());
  // The employee is sent as base64url-coded JSON, which keeps the header plain ASCII although the
  // name and title are Chinese.
  EXPECT_EQ(base::Base64URLDecode(list.Header("X-Orlavanta-Agent")).value_or(""),
            R"({"company_id":"company-1","employee_id":"0001","name":"林知夏","title":"董事长助理","appearance":"assistant-01"})");

  // The two pictures, then the post naming them, under the IDs of this run and call.
  EXPECT_EQ(ToolResultSent(requests[2], "c-pub"), R"({"data":{"id":"post-1"}})");
  const auto uploads = cloud_->Requests(kImagesRoute);
  ASSERT_EQ(uploads.size(), 2u);
  const std::pair<std::string, std::string> images[] = {{"a.png", first}, {"b.png", second}};
  std::vector<std::string> ids;
  for (size_t i = 0; i < 2; ++i) {
    // The ID follows from the run, the call and a part name, "image-0" or "image-1", so the same
    // call in the same run always leads to the same IDs.
    ids.push_back(tools::businesscircle::businessCircleStableID(run, "c-pub", "image-" + std::to_string(i)));
    const auto& sent = uploads[i];
    EXPECT_NE(sent.body.find("name=\"id\"\r\n\r\n" + ids[i] + "\r\n"), std::string::npos);
    // The expected text holds the picture's bytes between the part's headers and its closing line
    // break, so a cut or altered file would not match.
    EXPECT_NE(sent.body.find("name=\"file\"; filename=\"" + images[i].first +
                             "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + images[i].second + "\r\n"),
              std::string::npos)
        << images[i].first;
    EXPECT_EQ(sent.Header("X-Orlavanta-Node-Secret"), NodeSecret());
    EXPECT_TRUE(sent.HasHeader("X-Orlavanta-Agent"));
  }
  const auto post = cloud_->Requests(kPublishRoute).at(0);
  // image_ids must list the pictures in the order in which the model named them.
  EXPECT_EQ(post.JsonBody(), (base::Json{{"content", "新品发布"},
                                         {"id", tools::businesscircle::businessCircleStableID(run, "c-pub", "post")},
                                         {"image_ids", ids}}));

  // A save of the MCP settings composes the registry anew; the next run still reaches the cloud.
  ASSERT_EQ(Call("PUT", "/api/settings/mcp", R"({"servers":[]})").status, 200);
  // A fractional limit is cut off: 2.9 reaches the cloud as limit=2.
  Script("c-again", "list_business_circle_posts", {{"limit", 2.9}});
  model_->Enqueue(OpenAIScript::TextAnswer("看完了"));
  (void)RunToEnd("再看看");
  EXPECT_EQ(cloud_->Requests(kPostsRoute).back().target, "/v1/business-circle/posts?limit=2&scope=all&sort=latest");
  EXPECT_EQ(ToolResultSent(model_->Requests().back(), "c-again"), R"({"data":{"posts":[]}})");

  // Bound to another server now: the tools refuse and neither server hears of it. Only the circle's
  // own routes count: the node's connection and the account's event stream follow the binding on
  // their own schedule.
  Bind(other_cloud_->URL());
  // The program is not restarted after the new binding, so the tool has to notice the changed
  // credential at its next call. The requests so far are counted because the earlier runs have
  // already reached this server.
  const size_t sent_before = CircleRequests(*cloud_);
  Script("c-other", "list_business_circle_posts", base::Json::object());
  model_->Enqueue(OpenAIScript::TextAnswer("不可用"));
  (void)RunToEnd("还能看吗");
  EXPECT_EQ(ToolResultSent(model_->Requests().back(), "c-other"), "商务圈服务暂时不可用，请稍后重试");
  EXPECT_EQ(CircleRequests(*cloud_), sent_before);
  EXPECT_EQ(CircleRequests(*other_cloud_), 0u);
}

// Refused forms come first, so that the cloud's count of zero covers them all; then one upload
// goes through, and last the feed is read back.
TEST_F(BusinessCircleProgram, TheChairmansImageUploadAndTheFeedPointAtTheLocalProxy) {
  const std::string png = Picture("-size 20x20 xc:teal", home_.path() / "photo.png");
  // The fields are read in order, so a file before its ID is refused, and a blank ID counts as
  // none. The size limit is 10 MiB, 10485760 bytes; the case has one more. An empty file gets the
  // same message as one that is too large.
  const struct {
    std::string name;
    std::string form;
    std::string error;
  } refused[] = {
      {"the file before the id", MultipartForm({{"file", png, "photo.png"}, {"id", "img-1"}}),
       "图片信息不完整"},
      {"a blank id", MultipartForm({{"id", " "}, {"file", png, "photo.png"}}), "图片信息不完整"},
      {"another field", MultipartForm({{"id", "img-1"}, {"name", "x"}, {"file", png, "photo.png"}}),
       "图片字段无效"},
      {"10 MiB and a byte",
       MultipartForm({{"id", "img-1"}, {"file", std::string((10 << 20) + 1, 'x'), "big.png"}}),
       "单张图片不能超过 10MB"},
      {"an empty file", MultipartForm({{"id", "img-1"}, {"file", "", "empty.png"}}), "单张图片不能超过 10MB"},
      {"no file", MultipartForm({{"id", "img-1"}}), "请选择要上传的图片"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto got = Upload(c.form);
    EXPECT_EQ(got.status, 400);
    EXPECT_EQ(got.body, "{\"error\":\"" + c.error + "\"}\n");
    // A refused upload must take its temporary file with it, even when the file part had already
    // been read.
    EXPECT_TRUE(TmpEmpty());
  }
  // A JSON body is no multipart form, so it is refused before any field is looked at.
  auto not_a_form = Call("POST", "/api/social/business-circle/images", "{}");
  EXPECT_EQ(not_a_form.status, 400);
  EXPECT_EQ(not_a_form.body, "{\"error\":\"图片格式无效\"}\n");
  EXPECT_EQ(cloud_->Count(kImagesRoute), 0u);

  cloud_->Enqueue(std::string(kImagesRoute),
                  StubAnswer::Body(201, R"({"data":{"id":"img-1","url":"/v1/business-circle/images/img-1/content"}})"));
  // The cloud must get the ID without its blanks and the file name without its folder, "img-1" and
  // "photo.png".
  auto uploaded = Upload(MultipartForm({{"id", " img-1 "}, {"file", png, "photos/photo.png"}}));
  EXPECT_EQ(uploaded.status, 201) << uploaded.body;
  // The leading "/v1/" of the image address becomes "/api/social/", so that the page loads the
  // picture through the local program.
  EXPECT_EQ(uploaded.body, R"({"data":{"id":"img-1","url":"/api/social/business-circle/images/img-1/content"}})");
  EXPECT_EQ(uploaded.Header("Cache-Control"), "no-store");
  const auto sent = cloud_->Requests(kImagesRoute).at(0);
  EXPECT_EQ(sent.Header("Authorization"), "Bearer at-1");
  // The upload is made by the signed-in account, not by an employee, so neither the employee nor
  // the node's proof may go along.
  for (const auto& [name, value] : sent.headers) EXPECT_FALSE(name.starts_with("X-Orlavanta")) << name;
  EXPECT_NE(sent.body.find("name=\"id\"\r\n\r\nimg-1\r\n"), std::string::npos);
  EXPECT_NE(sent.body.find("name=\"file\"; filename=\"photo.png\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                           png + "\r\n"),
            std::string::npos);
  // The length is stated in advance and must match the body exactly; a wrong sum over the form's
  // parts would cut the upload short or leave the server waiting.
  EXPECT_EQ(sent.Header("Content-Length"), std::to_string(sent.body.size()));
  EXPECT_TRUE(TmpEmpty()) << "a velmar-business-circle-* file remained";

  // The forwarded feed, rewritten only where it is JSON and the address is the cloud's own path.
  const struct {
    // The first feed is rewritten. The second holds the same path but is HTML, and the third is
    // JSON whose address begins with a host, so both must arrive unchanged.
    std::string cloud_body, content_type, local_body;
  } feeds[] = {
      {R"({"data":[{"images":["/v1/business-circle/images/i1/content"]}]})", "application/json",
       R"({"data":[{"images":["/api/social/business-circle/images/i1/content"]}]})"},
      {R"(<p>"/v1/business-circle/images/i1</p>)", "text/html", R"(<p>"/v1/business-circle/images/i1</p>)"},
      {R"({"url":"https://h/v1/business-circle/images/x"})", "application/json",
       R"({"url":"https://h/v1/business-circle/images/x"})"},
  };
  for (const auto& feed : feeds) {
    // One answer is queued for the one request each round makes, so the feeds cannot get mixed up.
    cloud_->Enqueue(std::string(kPostsRoute), StubAnswer::Body(200, feed.cloud_body, feed.content_type));
    auto got = Call("GET", "/api/social/business-circle/posts?scope=all");
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, feed.local_body);
  }
  // The page's query is passed on as it came; the sort order the tools add is not added here.
  EXPECT_EQ(cloud_->Requests(kPostsRoute).back().target, "/v1/business-circle/posts?scope=all");
}

}  // namespace
}  // namespace velmar
