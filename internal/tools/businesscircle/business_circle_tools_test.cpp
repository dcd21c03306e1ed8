// The six tools through the cloud node's manager against a StubServer playing the cloud, with the
// employees in a real state store and the images in a real workspace: who may act, what reaches
// the cloud (paths, queries, headers, bodies, form parts), the stable IDs, the image checks and how
// the cloud's answers become results. The stand-in names its routes by the decoded path; what was
// sent is its target.
#include "internal/tools/businesscircle/business_circle_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/store/conversation_test_util.h"
#include "internal/toolapi/toolapi_test_util.h"
#include "internal/tools/businesscircle/business_request.h"
#include "tests/support/stub_server.h"
#include "tests/support/test_store.h"

namespace velmar::tools::businesscircle {
namespace {

namespace fs = std::filesystem;
using testsupport::StubAnswer;

// A well-formed node secret: "ovn_" and 32 bytes in base64url.
const std::string kNodeSecret = "ovn_" + base::Base64URLEncode(std::string(32, 'n'));
// Three different cases share this text: a participant with no employee ID, an inactive employee,
// and an agent ID that matches no participant. A missing name or title gets a different text.
constexpr std::string_view kNotBound = "当前 Agent 尚未绑定有效员工工号，不能使用商务圈";
// The one text for a failure before anything is sent, whether the account is signed out or the
// node is bound to another server.
constexpr std::string_view kUnavailable = "商务圈服务暂时不可用，请稍后重试";

// Serves both the login and the refresh route, since the manager takes its tokens from the same
// "data" envelope in each. Distinct access tokens let a test tell from the Authorization header
// which answer was in force.
StubAnswer Tokens(std::string_view access, std::string_view refresh) {
  const base::Json data = {{"user", {{"id", "u-1"}}},
                           {"profile", base::Json::object()},
                           {"tokens", {{"access_token", access}, {"refresh_token", refresh}}}};
  return StubAnswer::Body(200, base::EncodeJson(base::Json{{"data", data}}));
}

// Each test starts signed in with token at-1, on a node bound to cloud_, and with four
// participants: p1 may act, while p2, p3 and p4 are each refused for a different reason.
class BusinessCircleToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    cloud_ = std::move(*stub);
    // The manager is built before the node file exists, and a later Bind takes effect without a
    // new manager, so the binding is not fixed at construction.
    manager_ = cloudnode::Manager::NewManager(
        {.CredentialPath = dir_.File("cloud/cloud-node.json"), .DefaultServerURL = cloud_->URL(), .Credentials = secrets_});
    Bind(cloud_->URL());
    // Both answers must be queued before LoginAccount, which uses them during the call. The
    // sign-in requests stay in the stub's record, so later tests compare counts rather than expect
    // zero.
    cloud_->Enqueue("POST /v1/auth/login", Tokens("at-1", "rt-1"));
    cloud_->Enqueue("POST /v1/companies/claim-current", StubAnswer::Body(200, "{}"));
    auto signed_in = manager_->LoginAccount(ctx_, "{}");
    ASSERT_TRUE(signed_in) << signed_in.error().Text();

    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_NE(store_, nullptr);
    // Each of the last two rows differs from a usable employee in one respect: 0002 is inactive,
    // and 0003 has a title of one space, which counts as missing.
    const struct {
      std::string id, name, title, status;
    } employees[] = {{"0001", "林秘书", "行政助理", "active"},
                     {"0002", "离职者", "工程师", "inactive"},
                     {"0003", "无职位", " ", "active"}};
    conversation_ = store::testing::MakeConversation("conv-1");
    int n = 0;
    for (const auto& e : employees) {
      // The counter gives both the participant ID and the creation time, so row 0001 becomes p1,
      // 0002 becomes p2 and 0003 becomes p3. Reordering the rows would change who each test acts
      // as.
      const std::string participant = "p" + std::to_string(++n);
      conversation_.Participants.push_back({.ID = participant, .EmployeeID = e.id, .Name = e.name});
      ASSERT_TRUE(store_->CreateEmployee(ctx_, {.ID = e.id, .ParticipantID = participant, .ConversationID = "conv-1",
                                                .Name = e.name, .Title = e.title, .Status = e.status,
                                                .Appearance = "look-" + e.id, .CreatedAt = store::testing::At(n)}));
    }
    // A participant without an EmployeeID, and so with no row in the store: it can speak in the
    // conversation but has no employee to act as.
    conversation_.Participants.push_back({.ID = "p4", .Name = "外包"});
    // The deleter does nothing because store_ keeps ownership; a normal one would delete the store
    // twice. The tools hold a bare view of it, so they must not outlive store_.
    tools_ = BusinessCircleTools({.Employees = std::shared_ptr<store::SQLiteStore>(store_.get(), [](auto*) {}),
                                  .Client = manager_});
  }

  // A node bound to server_url, the secret in clear text as an older version wrote it.
  void Bind(const std::string& server_url) {
    // An ofstream creates the file but not its folder, and would fail silently without this.
    fs::create_directories(dir_.File("cloud"));
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete when Bind returns. Opening it truncates, so a second Bind replaces the earlier
    // binding entirely.
    std::ofstream(dir_.File("cloud/cloud-node.json")) << base::EncodeJson(base::Json{
        {"version", 1},
        {"serverUrl", server_url},
        {"nodeSecret", kNodeSecret},
        {"company", {{"id", "company-1"}, {"name", "测试公司"}}},
        {"node", {{"id", "node-1"}, {"companyId", "company-1"}, {"displayName", "desk"}}},
        {"createdAt", "2026-03-01T10:00:00Z"}});
  }

  // An unknown name records a failure but still has to return a reference, so the first tool
  // stands in and the test runs on. tools_ must not be empty.
  const toolapi::Tool& Tool(std::string_view name) const {
    for (const auto& tool : tools_) {
      if (tool->Spec().Name == name) return *tool;
    }
    ADD_FAILURE() << "no tool " << name;
    return *tools_.front();
  }

  // Runs a call as the given participant of conversation_. Without a tool pointer the name picks
  // from tools_, which are bound to the client; pass the pointer to run a copy from another list.
  base::Result<domain::ToolResult> Run(std::string_view name, base::AnyJson arguments, std::string agent = "p1",
                                       const toolapi::Tool* tool = nullptr) {
    toolapi::Execution execution = sandbox_.Call(name, std::move(arguments));
    // The call and run IDs are fixed because the stable IDs are derived from them: the expected
    // UUIDs in the publish test hold for r1 and c1 alone, and repeating a call means running it
    // again under the same pair.
    execution.Call.ID = "c1";
    execution.RunID = "r1";
    execution.AgentConfig.ID = std::move(agent);
    execution.Conversation = conversation_;
    return (tool ? *tool : Tool(name)).Execute(ctx_, execution);
  }
  // The result's text, with its error flag checked.
  std::string Text(const base::Result<domain::ToolResult>& result, bool is_error) {
    // A failed Result has no value to read, so its error text is returned with a prefix; the
    // caller's comparison then fails and prints the reason.
    if (!result) return "failed: " + result.error().Text();
    EXPECT_EQ(result->IsError, is_error) << result->Content;
    EXPECT_EQ(result->ToolCallID, "c1");
    return result->Content;
  }

  // Counts requests on every route, sign-in included. Take it before and after a step to show that
  // the step sent nothing.
  size_t Sent() const { return cloud_->Requests().size(); }
  // Needs at least one recorded request on the route, since back() on an empty list is undefined.
  // Check a result or a count first.
  testsupport::RecordedRequest Last(std::string_view route) const { return cloud_->Requests(route).back(); }

  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  toolapi::testing::Sandbox sandbox_;
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<testsupport::StubServer> cloud_;
  std::shared_ptr<cloudnode::Manager> manager_;
  // Declared ahead of tools_, so it is destroyed after them; members go in reverse order, and the
  // tools point into this store without owning it.
  std::unique_ptr<store::SQLiteStore> store_;
  domain::Conversation conversation_;
  toolapi::ToolList tools_;
};

TEST_F(BusinessCircleToolsTest, AreTheSixInOrderWithTheirModes) {
  // Compared by position, so both the order and the modes are fixed here. The reaction is the one
  // public action with mode "none", which is why it alone names an outside-turn action.
  const std::pair<std::string_view, std::string_view> want[] = {
      {"list_business_circle_posts", "readonly"},   {"read_business_circle_post", "readonly"},
      {"publish_business_circle_post", "ask"},      {"comment_business_circle_post", "ask"},
      {"react_business_circle_content", "none"},    {"delete_business_circle_content", "ask"}};
  ASSERT_EQ(tools_.size(), 6u);
  for (size_t i = 0; i < tools_.size(); ++i) {
    const toolapi::Spec spec = tools_[i]->Spec();
    EXPECT_EQ(spec.Name, want[i].first);
    EXPECT_EQ(spec.PermissionMode, want[i].second);
    const base::AnyJson schema = base::ToAnyJson(spec.Parameters);
    EXPECT_EQ(schema["additionalProperties"], false) << spec.Name;
  }
  // The schema's limit must agree with the check in the tool, which refuses ten paths by itself
  // even when the schema is not enforced.
  EXPECT_EQ(base::ToAnyJson(tools_[2]->Spec().Parameters)["properties"]["image_paths"]["maxItems"], 9);
}

TEST_F(BusinessCircleToolsTest, OnlyAnActiveNamedEmployeeMayActWhateverTheArguments) {
  const size_t before = Sent();
  const struct {
    std::string agent;
    std::string_view want;
  } agents[] = {{"p4", kNotBound}, {"p2", kNotBound}, {"nobody", kNotBound},
                {"p3", "当前员工缺少姓名或职位，不能使用商务圈"}};
  for (const auto& tool : tools_) {
    for (const auto& a : agents) {
      SCOPED_TRACE(tool->Spec().Name + " as " + a.agent);
      // The arguments are wrong on purpose: "LIKE" is no valid reaction, 7 is no list, and the
      // required IDs are absent. Getting the employee's refusal from all six tools shows that it
      // comes before any argument check.
      EXPECT_EQ(Text(Run(tool->Spec().Name, {{"reaction", "LIKE"}, {"image_paths", 7}}, a.agent), true), a.want);
    }
  }
  EXPECT_EQ(Sent(), before);
}

TEST_F(BusinessCircleToolsTest, ListNamesTheEmployeeAndProvesTheNode) {
  // A default answers every request on the route, which this test needs because it lists six
  // times; an enqueued answer is used up by one request.
  cloud_->SetDefault("GET /v1/business-circle/posts", StubAnswer::Body(200, R"({"data":[]})"));
  EXPECT_EQ(Text(Run("list_business_circle_posts", base::AnyJson::object()), false), R"({"data":[]})");
  const auto sent = Last("GET /v1/business-circle/posts");
  // Both defaults are sent explicitly rather than left to the cloud, and the keys come out in
  // alphabetical order.
  EXPECT_EQ(sent.target, "/v1/business-circle/posts?scope=all&sort=latest");
  EXPECT_EQ(sent.Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(sent.Header("X-Orlavanta-Node-Secret"), kNodeSecret);
  EXPECT_FALSE(sent.HasHeader("Content-Type"));
  // Header values should be plain ASCII, and the name and title are Chinese, so the employee's
  // JSON travels in base64url and must be decoded before comparing.
  auto actor = base::Base64URLDecode(sent.Header("X-Orlavanta-Agent"));
  ASSERT_TRUE(actor) << sent.Header("X-Orlavanta-Agent");
  EXPECT_EQ(*actor,
            R"({"company_id":"company-1","employee_id":"0001","name":"林秘书","title":"行政助理","appearance":"look-0001"})");

  // Bad optional values are dropped, not refused. 2.9 is cut to 2; the string "10" and the number
  // 0 leave "limit" out; a numeric scope falls back to "all". Text is trimmed, but "odd" passes
  // through, so the tool leaves judging unknown sort names to the cloud. In the cursor a space
  // becomes "+" and "/" becomes "%2F".
  const struct {
    base::AnyJson arguments;
    std::string target;
  } queries[] = {
      {{{"limit", 2.9}}, "/v1/business-circle/posts?limit=2&scope=all&sort=latest"},
      {{{"limit", "10"}}, "/v1/business-circle/posts?scope=all&sort=latest"},
      {{{"limit", 0}}, "/v1/business-circle/posts?scope=all&sort=latest"},
      {{{"scope", " partners "}, {"sort", "hot"}, {"cursor", "n x/1"}, {"limit", 5}},
       "/v1/business-circle/posts?cursor=n+x%2F1&limit=5&scope=partners&sort=hot"},
      {{{"scope", 3}, {"sort", "odd"}}, "/v1/business-circle/posts?scope=all&sort=odd"},
  };
  for (const auto& q : queries) {
    (void)Run("list_business_circle_posts", q.arguments);
    EXPECT_EQ(Last("GET /v1/business-circle/posts").target, q.target) << q.arguments.dump();
  }
}

TEST_F(BusinessCircleToolsTest, ReadTakesOnePostWithItsCommentPage) {
  // The ID is trimmed before the check, so a blank one counts as missing and no path with an empty
  // segment is built.
  EXPECT_EQ(Text(Run("read_business_circle_post", {{"post_id", " "}}), true), "缺少商务动态 ID");
  cloud_->SetDefault("GET /v1/business-circle/posts/p1", StubAnswer::Body(200, R"({"data":{}})"));
  (void)Run("read_business_circle_post", {{"post_id", "p1"}});
  // Unlike the feed's scope and sort, the comment page has no defaults: with neither argument
  // given, the target has no query at all.
  EXPECT_EQ(Last("GET /v1/business-circle/posts/p1").target, "/v1/business-circle/posts/p1");
  (void)Run("read_business_circle_post", {{"post_id", "p1"}, {"comments_cursor", "c9"}, {"comments_limit", 3}});
  EXPECT_EQ(Last("GET /v1/business-circle/posts/p1").target,
            "/v1/business-circle/posts/p1?comments_cursor=c9&comments_limit=3");
}

TEST_F(BusinessCircleToolsTest, PublishUploadsTheWorkspaceImagesThenThePostUnderStableIDs) {
  sandbox_.Write("w/a.png", "first image");
  sandbox_.Write("w/pics/b.png", "second!");
  cloud_->SetDefault("POST /v1/business-circle/images", StubAnswer::Body(201, R"({"data":{}})"));
  cloud_->SetDefault("POST /v1/business-circle/posts", StubAnswer::Body(201, R"({"data":{"id":"x"}})"));
  // One relative and one absolute path, both inside the workspace: either form is accepted. The
  // spaces around the content are trimmed before sending, as the post body below shows.
  const base::AnyJson arguments = {{"content", " 新品发布 "}, {"image_paths", {"a.png", sandbox_.InWorkspace("pics/b.png")}}};
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Text(Run("publish_business_circle_post", arguments), false), R"({"data":{"id":"x"}})");
    const auto uploads = cloud_->Requests("POST /v1/business-circle/images");
    // The stub's record grows across attempts: 2 uploads after the first, 4 after the second. The
    // images of this attempt therefore start at index 2 * attempt, so attempt 1 looks at uploads 2
    // and 3.
    ASSERT_EQ(uploads.size(), 2u * (attempt + 1));
    // Literal IDs, not computed ones, so a change in the derivation breaks the test. The two
    // differ although run and call are the same, and both attempts must produce them again.
    const struct {
      std::string id, name, bytes;
    } images[] = {{"c6fc284a-71db-5bb8-93d2-561dd9a3910f", "a.png", "first image"},
                  {"2e79395a-52bb-53e0-b5ce-3e25afaecd75", "b.png", "second!"}};
    for (size_t i = 0; i < 2; ++i) {
      const auto& sent = uploads[2 * attempt + i];
      EXPECT_NE(sent.body.find("name=\"id\"\r\n\r\n" + images[i].id + "\r\n"), std::string::npos) << sent.body;
      // The form carries the last path component alone: "pics/b.png" is sent as "b.png", so the
      // folder layout of the workspace does not reach the cloud.
      EXPECT_NE(sent.body.find("name=\"file\"; filename=\"" + images[i].name +
                               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + images[i].bytes + "\r\n"),
                std::string::npos)
          << sent.body;
      EXPECT_LT(sent.body.find("name=\"id\""), sent.body.find("name=\"file\""));
      EXPECT_EQ(sent.Header("Content-Length"), std::to_string(sent.body.size()));
      EXPECT_EQ(sent.Header("X-Orlavanta-Node-Secret"), kNodeSecret);
      EXPECT_TRUE(sent.HasHeader("X-Orlavanta-Agent"));
    }
    const auto post = Last("POST /v1/business-circle/posts");
    // image_ids follows the order of image_paths, and the post has an ID of its own, different
    // from those of its images.
    EXPECT_EQ(post.body, R"({"content":"新品发布","id":"821029f9-6138-5f04-b860-02918198b226","image_ids":[")" +
                             images[0].id + R"(",")" + images[1].id + R"("]})");
    EXPECT_EQ(post.Header("Content-Type"), "application/json");
  }
  (void)Run("publish_business_circle_post", {{"content", "只有文字"}});
  // A post without images still sends the key, with an empty array rather than null or no key.
  EXPECT_EQ(Last("POST /v1/business-circle/posts").JsonBody()["image_ids"], base::Json::array());
}

TEST_F(BusinessCircleToolsTest, PublishRefusesImagesItMustNotSendBeforeAnyUpload) {
  sandbox_.Write("w/ok.png", "ok");
  sandbox_.Write("w/empty.png", "");
  // Written beside the workspace folder "w", so "../outside.png" really reaches an existing file
  // and the refusal is about place, not absence.
  sandbox_.Write("outside.png", "private");
  sandbox_.Folder("w/folder");
  // The link's own path lies inside the workspace and its target outside, so comparing the path
  // text is not enough; the link must be resolved first.
  fs::create_symlink(sandbox_.Path("outside.png"), sandbox_.InWorkspace("link.png"));
  // None of these files exists, so the answer about the limit of 9 shows that the count is checked
  // before the files are looked up.
  const base::AnyJson ten = base::AnyJson::array({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  // Blank paths are dropped and a bare string is no list, so both leave no images; with no content
  // either, the post is empty. An empty file shares the text of an oversized one.
  const struct {
    std::string name;
    base::AnyJson arguments;
    std::string want;
  } cases[] = {
      {"nothing at all", {{"content", "  "}, {"image_paths", base::AnyJson::array({" ", ""})}}, "动态正文和图片不能同时为空"},
      {"a single path is no list", {{"image_paths", "ok.png"}}, "动态正文和图片不能同时为空"},
      {"ten paths", {{"image_paths", ten}}, "每条商务动态最多添加 9 张图片"},
      {"climbing out", {{"image_paths", {"../outside.png"}}}, "商务圈图片必须位于当前工作区内"},
      {"an absolute path outside", {{"image_paths", {sandbox_.Path("outside.png")}}}, "商务圈图片必须位于当前工作区内"},
      {"a link to outside", {{"image_paths", {"link.png"}}}, "商务圈图片必须位于当前工作区内"},
      {"missing", {{"image_paths", {"gone.png"}}}, "找不到图片：gone.png"},
      {"a folder", {{"image_paths", {"folder"}}}, "找不到图片：folder"},
      {"an empty file", {{"image_paths", {"empty.png"}}}, "单张商务圈图片不能超过 10MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Run("publish_business_circle_post", c.arguments), true), c.want);
  }
  EXPECT_EQ(cloud_->Count("POST /v1/business-circle/images"), 0u);
  EXPECT_EQ(cloud_->Count("POST /v1/business-circle/posts"), 0u);

  // Past the size bound, by one byte.
  fs::resize_file(sandbox_.Write("w/big.png", "x"), (10 << 20) + 1);
  // The bound is 10 << 20 = 10485760 bytes; this file has 10485761.
  EXPECT_EQ(Text(Run("publish_business_circle_post", {{"image_paths", {"big.png"}}}), true), "单张商务圈图片不能超过 10MB");
}

TEST_F(BusinessCircleToolsTest, AFailedUploadStopsThePublishWithNoPost) {
  for (const char* name : {"w/1.png", "w/2.png", "w/3.png"}) sandbox_.Write(name, "image");
  cloud_->Enqueue("POST /v1/business-circle/images", StubAnswer::Body(201, "{}"));
  cloud_->Enqueue("POST /v1/business-circle/images", StubAnswer::Body(201, "{}"));
  // The third answer refuses the last image after two were accepted. The agent gets the cloud's
  // own message, and three uploads with no post show that the post waits for all of them.
  cloud_->Enqueue("POST /v1/business-circle/images", StubAnswer::Body(413, R"({"error":{"message":"图片过大"}})"));
  EXPECT_EQ(Text(Run("publish_business_circle_post", {{"image_paths", {"1.png", "2.png", "3.png"}}}), true), "图片过大");
  EXPECT_EQ(cloud_->Count("POST /v1/business-circle/images"), 3u);
  EXPECT_EQ(cloud_->Count("POST /v1/business-circle/posts"), 0u);
}

TEST_F(BusinessCircleToolsTest, CommentReadsThePostFirstThenComments) {
  // One text covers either missing part; here the ID is present and the content is not.
  EXPECT_EQ(Text(Run("comment_business_circle_post", {{"post_id", "p1"}}), true), "动态 ID 和评论正文不能为空");
  cloud_->Enqueue("GET /v1/business-circle/posts/a/b", StubAnswer::Body(404, R"({"error":{"message":"动态已删除"}})"));
  // The read's 404 becomes the result and ends the call, so no comment is sent to a deleted post.
  EXPECT_EQ(Text(Run("comment_business_circle_post", {{"post_id", "a/b"}, {"content", "恭喜"}}), true), "动态已删除");
  EXPECT_EQ(cloud_->Count("POST /v1/business-circle/posts/a/b/comments"), 0u);

  cloud_->Enqueue("GET /v1/business-circle/posts/a/b", StubAnswer::Body(200, R"({"data":{}})"));
  cloud_->Enqueue("POST /v1/business-circle/posts/a/b/comments", StubAnswer::Body(201, R"({"data":{"ok":1}})"));
  EXPECT_EQ(Text(Run("comment_business_circle_post", {{"post_id", "a/b"}, {"content", " 恭喜 "}}), false),
            R"({"data":{"ok":1}})");
  // The slash in the ID is escaped to "%2F", which keeps "a/b" one path segment; the query asks
  // for a single comment, as the read's body is not part of the result.
  EXPECT_EQ(Last("GET /v1/business-circle/posts/a/b").target, "/v1/business-circle/posts/a%2Fb?comments_limit=1");
  const auto comment = Last("POST /v1/business-circle/posts/a/b/comments");
  // Recomputed with the function the tool shares, from the run and call IDs that Run sets;
  // "comment" is the part that separates this ID from others of the same call.
  const std::string id = businessCircleStableID("r1", "c1", "comment");
  EXPECT_EQ(comment.body, R"({"content":"恭喜","id":")" + id + R"("})");
  EXPECT_EQ(comment.Header("X-Orlavanta-Node-Secret"), kNodeSecret);
}

TEST_F(BusinessCircleToolsTest, ReactAndDeleteSendTheirOwnRequests) {
  const size_t before = Sent();
  // Reactions are matched exactly, case included: "LIKE" is refused, not lowered to "like".
  EXPECT_EQ(Text(Run("react_business_circle_content", {{"target_type", "post"}, {"target_id", "p1"}, {"reaction", "LIKE"}}), true),
            "赞踩参数无效");
  EXPECT_EQ(Text(Run("react_business_circle_content", {{"target_type", "user"}, {"target_id", "p1"}, {"reaction", "like"}}), true),
            "赞踩参数无效");
  EXPECT_EQ(Text(Run("delete_business_circle_content", {{"content_type", "reply"}, {"content_id", "c1"}}), true),
            "删除参数无效");
  EXPECT_EQ(Text(Run("delete_business_circle_content", {{"content_type", "post"}, {"content_id", " "}}), true),
            "删除参数无效");
  EXPECT_EQ(Sent(), before);

  // "none" becomes a DELETE without a body. In a path a space is "%20", not the "+" of a query.
  // The ID ".." is sent as "%2E%2E": left plain, "/posts/.." could be resolved to the parent path
  // and the request would hit another route.
  const struct {
    std::string tool;
    base::AnyJson arguments;
    std::string route, target, body;
  } cases[] = {
      {"react_business_circle_content", {{"target_type", "post"}, {"target_id", "p1"}, {"reaction", "none"}},
       "DELETE /v1/business-circle/reactions/post/p1", "/v1/business-circle/reactions/post/p1", ""},
      {"react_business_circle_content", {{"target_type", "comment"}, {"target_id", "c 1"}, {"reaction", "like"}},
       "PUT /v1/business-circle/reactions/comment/c 1", "/v1/business-circle/reactions/comment/c%201",
       R"({"reaction":"like"})"},
      {"react_business_circle_content", {{"target_type", "post"}, {"target_id", "p1"}, {"reaction", "dislike"}},
       "PUT /v1/business-circle/reactions/post/p1", "/v1/business-circle/reactions/post/p1", R"({"reaction":"dislike"})"},
      {"delete_business_circle_content", {{"content_type", "comment"}, {"content_id", "c1"}},
       "DELETE /v1/business-circle/comments/c1", "/v1/business-circle/comments/c1", ""},
      {"delete_business_circle_content", {{"content_type", "post"}, {"content_id", ".."}},
       "DELETE /v1/business-circle/posts/..", "/v1/business-circle/posts/%2E%2E", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    // A 204 has no body to hand on, so the tool supplies a fixed success text.
    cloud_->Enqueue(c.route, StubAnswer::Body(204, "", ""));
    EXPECT_EQ(Text(Run(c.tool, c.arguments), false), "操作成功");
    // Each case has its own method and path, so exactly one request per route is expected even
    // though the record is kept across the loop.
    ASSERT_EQ(cloud_->Count(c.route), 1u);
    const auto sent = Last(c.route);
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.body, c.body);
    // Content-Type accompanies a body and is left off when there is none.
    EXPECT_EQ(sent.HasHeader("Content-Type"), !c.body.empty());
  }
}

TEST_F(BusinessCircleToolsTest, TheCloudsAnswersBecomeResults) {
  // The cloud's message is passed on when error.message holds text. A blank message, an "error"
  // that is a plain string, or a body that is not JSON all fall back to the status code, so the
  // agent sees a number instead of raw HTML.
  const struct {
    std::string name;
    StubAnswer answer;
    std::string want;
    bool is_error;
  } cases[] = {
      {"its message", StubAnswer::Body(403, R"({"error":{"message":"违规"}})"), "违规", true},
      {"a blank message", StubAnswer::Body(403, R"({"error":{"message":" "}})"), "商务圈请求失败（状态码 403）", true},
      {"a plain error text", StubAnswer::Body(400, R"({"error":"x"})"), "商务圈请求失败（状态码 400）", true},
      {"no JSON", StubAnswer::Body(502, "<html>", "text/html"), "商务圈请求失败（状态码 502）", true},
      {"an empty success", StubAnswer::Body(200, "", ""), "操作成功", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->Enqueue("GET /v1/business-circle/posts", c.answer);
    EXPECT_EQ(Text(Run("list_business_circle_posts", base::AnyJson::object()), c.is_error), c.want);
  }

  // A 401, a good refresh, then the request once more with the new token.
  const size_t before = cloud_->Count("GET /v1/business-circle/posts");
  // The two answers on the posts route are used in order, the 401 first; the refresh has its own
  // queue. Swapping them would let the first request succeed without a refresh.
  cloud_->Enqueue("GET /v1/business-circle/posts", StubAnswer::Body(401, "{}"));
  cloud_->Enqueue("POST /v1/auth/refresh", Tokens("at-2", "rt-2"));
  cloud_->Enqueue("GET /v1/business-circle/posts", StubAnswer::Body(200, R"({"data":[1]})"));
  EXPECT_EQ(Text(Run("list_business_circle_posts", base::AnyJson::object()), false), R"({"data":[1]})");
  const auto sent = cloud_->Requests("GET /v1/business-circle/posts");
  // Exactly two more requests: the refused one at index before and one repeat after it, not a loop
  // of retries.
  ASSERT_EQ(sent.size(), before + 2);
  EXPECT_EQ(sent[before].Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(sent[before + 1].Header("Authorization"), "Bearer at-2");
  EXPECT_EQ(sent[before + 1].Header("X-Orlavanta-Node-Secret"), kNodeSecret);
}

TEST_F(BusinessCircleToolsTest, NothingIsSentWithoutAnAccountOrToAServerTheNodeIsNotBoundTo) {
  // The image must exist, or the publish call would be refused for a missing file before reaching
  // the connection check this test is about.
  sandbox_.Write("w/a.png", "image");
  auto other = testsupport::StubServer::Start();
  ASSERT_TRUE(other);
  // Arguments that pass every check, so the one remaining reason to fail is the connection. Run
  // twice, once for each broken state.
  const auto every_tool = [&] {
    const std::pair<std::string, base::AnyJson> calls[] = {
        {"list_business_circle_posts", base::AnyJson::object()},
        {"read_business_circle_post", {{"post_id", "p1"}}},
        {"publish_business_circle_post", {{"content", "hi"}, {"image_paths", {"a.png"}}}},
        {"comment_business_circle_post", {{"post_id", "p1"}, {"content", "hi"}}},
        {"react_business_circle_content", {{"target_type", "post"}, {"target_id", "p1"}, {"reaction", "like"}}},
        {"delete_business_circle_content", {{"content_type", "post"}, {"content_id", "p1"}}}};
    for (const auto& [name, arguments] : calls) EXPECT_EQ(Text(Run(name, arguments), true), kUnavailable) << name;
  };
  // The node bound elsewhere: its secret stays here.
  Bind((*other)->URL());
  // The account is still signed in to cloud_ here, so just the mismatch blocks the calls. Neither
  // server may see a request: not cloud_, nor the one the node now names.
  const size_t before = Sent();
  every_tool();
  EXPECT_EQ(Sent(), before);
  EXPECT_TRUE((*other)->Requests().empty());

  // Signed out.
  Bind(cloud_->URL());
  // The node is bound back to cloud_ first, which leaves the missing account as the only cause.
  ASSERT_TRUE(manager_->LogoutAccount(ctx_));
  // Counted after the sign-out, so that any request the sign-out itself makes is not charged to
  // the tools.
  const size_t signed_out = Sent();
  every_tool();
  EXPECT_EQ(Sent(), signed_out);
}

TEST_F(BusinessCircleToolsTest, UnboundCopiesAnswerThatNoCloudIsConnected) {
  sandbox_.Write("w/a.png", "image");
  const toolapi::ToolList unbound =
      BusinessCircleTools({.Employees = std::shared_ptr<store::SQLiteStore>(store_.get(), [](auto*) {})});
  // Matched to the tools by index, so the entries must keep the registry order. Each is complete,
  // because the answer about the missing client comes after the argument checks.
  const base::AnyJson arguments[] = {
      base::AnyJson::object(),
      {{"post_id", "p1"}},
      {{"image_paths", {"a.png"}}},
      {{"post_id", "p1"}, {"content", "hi"}},
      {{"target_type", "post"}, {"target_id", "p1"}, {"reaction", "like"}},
      {{"content_type", "post"}, {"content_id", "p1"}}};
  for (size_t i = 0; i < unbound.size(); ++i) {
    // The tool is passed explicitly; by name alone, Run would pick the bound copy from tools_ and
    // reach the stub.
    EXPECT_EQ(Text(Run(unbound[i]->Spec().Name, arguments[i], "p1", unbound[i].get()), true), "商务圈尚未连接在线服务器");
  }
  // The acting employee is checked even before the client, so an unbound agent gets the same
  // refusal whether or not a cloud is connected.
  EXPECT_EQ(Text(Run(unbound[0]->Spec().Name, {}, "p4", unbound[0].get()), true), kNotBound);
}

}  // namespace
}  // namespace velmar::tools::businesscircle
