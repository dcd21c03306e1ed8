// The account's cloud events on the running velmar, with a StubServer playing the cloud and its
// GET /v1/events a stream the test writes line by line: friend messages stored, acknowledged and
// passed on to GET /api/social/events (read raw and by the eventsource package), the stream's
// refresh and sign-out, the chairman's friend and group messages, and the executive assistant as
// the company's secretary in an online group, its turns driven by the scriptable model server.
// Rows are read with the sqlite3 CLI.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "internal/base/json.h"
#include "tests/e2e/model_program.h"
#include "tests/support/api_call.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testsupport::ExpectError;
using testsupport::LiveStream;
using testsupport::OpenAIScript;
using testsupport::StubAnswer;

// These keys have the stub's form, method, space, path. The same text scripts an answer through
// Enqueue or SetDefault and later finds the recorded requests through Requests and Count, so a
// changed spelling must change on both sides.
constexpr std::string_view kEventsRoute = "GET /v1/events";
constexpr std::string_view kGroupRoute = "GET /v1/social-groups/g-1";
constexpr std::string_view kGroupPostRoute = "POST /v1/social-groups/g-1/messages";
// A well-formed message ID. The message routes take the ID from the caller and refuse one that is
// no UUID, as the "m-1" case shows.
constexpr std::string_view kUUID = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// An empty created_at leaves the key out altogether instead of sending "". The returned text is
// also what the tests expect back on the local stream, byte for byte.
std::string FriendIncoming(const std::string& id, const std::string& created_at = "2026-03-01T10:00:00Z") {
  Json data = {{"id", id}, {"content", "你好"}, {"sender", {{"user_id", "friend-1"}}}};
  if (!created_at.empty()) data["created_at"] = created_at;
  return base::EncodeJson(Json{{"type", "friend_message.incoming"}, {"data", data}});
}

// SetUp starts the model and the cloud but not velmar, so a test can script the cloud before the
// first connection. The order in a test is Serve, SignIn, then MakeOffice where an assistant is
// needed. Events are written to events_ once velmar has the stream open.
class SocialEventsProgram : public testing::ModelProgram {
 protected:
  void SetUp() override {
    StartModel();
    auto started = testsupport::StubServer::Start();
    ASSERT_TRUE(started) << started.error().Text();
    cloud_ = std::move(*started);
    events_ = std::make_shared<LiveStream>();
    // The live stream is the default answer, so an answer queued for the same route goes out
    // first. The refresh test depends on this: its queued 401 meets the first connection and the
    // retry gets the stream.
    cloud_->SetDefault(std::string(kEventsRoute), StubAnswer::Live(events_));
  }

  // Stop's SIGTERM comes with the account's stream open: the exit is still prompt and clean.
  void TearDown() override {
    // velmar stops before the cloud closes. The other way round, the cloud would end the stream
    // first and the exit would no longer be tried with it open.
    Stop();
    cloud_->Close();
    ModelProgram::TearDown();
  }

  // Hides the base's Serve in order to pass the environment that points velmar at this test's
  // cloud, so cloud_ must already be running.
  void Serve() { VelmarProgram::Serve(testsupport::CloudEnv(cloud_->URL(), home_.path())); }

  // The refresh token is derived from the access token, "at-1" giving "rt-at-1", so a later
  // request shows which sign-in its token came from. A failed ASSERT here marks the test failed
  // but returns from this helper alone.
  void SignIn(const std::string& access = "at-1") {
    cloud_->Enqueue("POST /v1/auth/login", testsupport::SignedIn(200, access, "rt-" + access));
    auto login = Call("POST", "/api/social/auth/login", "{}");
    ASSERT_EQ(login.status, 200) << login.body;
  }

  // The chairman's office as the first-run set-up makes it; its conversation (null when the set-up
  // failed, which the check here reports).
  Json MakeOffice() {
    const std::string office = home_.File("office");
    std::filesystem::create_directories(office);
    // The model answers in plain words and the set-up is still expected to end in 201. This call
    // also uses up the model's first request, which is why later turns are counted from index 1.
    model_->Enqueue(OpenAIScript::TextAnswer("不是档案"));
    auto generated = Call("POST", "/api/settings/company/assistant/generate", Json{{"workspace_path", office}}.dump());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. Callers check the result for null before they index into it.
    EXPECT_EQ(generated.status, 201) << generated.body;
    auto made = base::ParseJson(generated.body);
    return generated.status == 201 && made ? (*made)["conversation"] : Json();
  }

  // The local event stream, opened and past its ": connected".
  testsupport::RawHttpConn OpenLocalEvents() {
    auto conn = testsupport::RawHttpConn::Dial("127.0.0.1:" + std::to_string(port_));
    EXPECT_TRUE(conn);
    EXPECT_TRUE(conn->SendRequest("GET", "/api/social/events"));
    auto head = conn->ReadHeader();
    EXPECT_TRUE(head && head->status == 200);
    EXPECT_TRUE(head && head->Header("Connection") == "keep-alive");
    // Reading the greeting here means that events a test sends after this call do not race with
    // the opening of the stream, and that the next chunk is a heartbeat or an update.
    EXPECT_EQ(conn->ReadChunk(), ": connected\n\n");
    return std::move(*conn);
  }

  // The next update's data on the local stream (heartbeats skipped), or the read error.
  static std::string NextUpdate(testsupport::RawHttpConn& conn) {
    // Each chunk is taken as one whole event. Errors come back as text instead of failing here, so
    // the caller's EXPECT_EQ prints them beside the event it wanted. The wait applies to each
    // read, so a heartbeat starts it afresh.
    while (true) {
      auto chunk = conn.ReadChunk(testsupport::kStateWait);
      if (!chunk) return "read failed: " + chunk.error().Text();
      if (chunk->starts_with(": heartbeat")) continue;
      constexpr std::string_view kHead = "event: update\ndata: ";
      if (!chunk->starts_with(kHead) || !chunk->ends_with("\n\n")) return "unexpected: " + *chunk;
      // Cuts off the 20 bytes of kHead and the two closing newlines. For the data "{}" the chunk
      // has 24 bytes and this takes 2 of them from offset 20.
      return chunk->substr(kHead.size(), chunk->size() - kHead.size() - 2);
    }
  }

  // For states that no stream or row announces, such as a child's output or the session's answer;
  // the condition is tried again every 20 ms.
  static bool Until(const std::function<bool()>& done) {
    return testsupport::Eventually(done, testsupport::kStateWait, 20ms);
  }

  std::unique_ptr<testsupport::StubServer> cloud_;
  // Shared with the stub's default answer: the test writes to the same object that the stub serves
  // to velmar.
  std::shared_ptr<LiveStream> events_;
};

// Each check on rows and acknowledgements follows NextUpdate without polling. That works because
// an event is stored, then acknowledged, then published, so an update that can be read means the
// other two steps are done.
TEST_F(SocialEventsProgram, FriendEventsAreStoredAcknowledgedAndPassedOn) {
  Serve();
  SignIn();
  // The stream must be open before anything is written to it, and the request must be recorded
  // before at(0) below can read it.
  ASSERT_TRUE(events_->WaitForOpen(1)) << serving_->child.Output();
  const auto opened = cloud_->Requests(kEventsRoute).at(0);
  EXPECT_EQ(opened.Header("Authorization"), "Bearer at-1");
  EXPECT_FALSE(opened.HasHeader("Content-Type"));
  EXPECT_FALSE(opened.HasHeader("Cookie"));
  // Opened before the first event is sent, so that event's update is the first one read.
  testsupport::RawHttpConn local = OpenLocalEvents();

  // An incoming message, then the same one again: one row that keeps its first creation time, two
  // acknowledgements (the second answered 404, which counts as done) and two updates.
  cloud_->Enqueue("POST /v1/friend-messages/fm-1/ack", StubAnswer::Body(204, ""));
  cloud_->Enqueue("POST /v1/friend-messages/fm-1/ack", StubAnswer::Body(404, "{}"));
  const std::string first = FriendIncoming("fm-1");
  // Sent raw to try the stream's framing: an event name, an id, a comment line and a data line
  // ending in CRLF. The update must equal the bare JSON, so the carriage return and the other
  // fields may not leak into it.
  events_->Send("event: message\nid: 7\n: a comment\ndata: " + first + "\r\n\n");
  EXPECT_EQ(NextUpdate(local), first);
  const std::string again = FriendIncoming("fm-1", "2026-03-02T10:00:00Z");
  // The second event carries a later time. Its update shows that time, since events are passed on
  // as they came, while the row below keeps the time of the first.
  events_->SendEvent(again);
  EXPECT_EQ(NextUpdate(local), again);
  EXPECT_EQ(Sql("SELECT account_user_id, friend_user_id, direction, content, status, created_at FROM friend_messages;"),
            "user-1|friend-1|incoming|你好|delivered|2026-03-01T10:00:00.000000000Z");
  EXPECT_EQ(cloud_->Count("POST /v1/friend-messages/fm-1/ack"), 2u);
  EXPECT_TRUE(cloud_->Requests("POST /v1/friend-messages/fm-1/ack").at(0).body.empty());

  // Without "id" or sender nothing is stored, acknowledged or published; a type the node does not
  // read, and a delivery for an unknown message, are published unchanged.
  events_->SendEvent(R"({"type":"friend_message.incoming","data":{"content":"x","sender":{"user_id":"friend-1"}}})");
  events_->SendEvent(R"({"type":"friend_message.incoming","data":{"id":"fm-2","content":"x"}})");
  events_->SendEvent("not json");
  const std::string circle = R"({"type":"business_circle.x","data":{"post_id":"p-1"}})";
  events_->SendEvent(circle);
  // The three events before this one yield no update. Had one of them been published, it would be
  // read here in place of the circle event, so this equality also checks their silence.
  EXPECT_EQ(NextUpdate(local), circle);
  const std::string unknown = R"({"type":"friend_message.delivered","data":{"id":"nobody"}})";
  events_->SendEvent(unknown);
  EXPECT_EQ(NextUpdate(local), unknown);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM friend_messages;"), "1");

  // A message without its time gets the time of arrival.
  cloud_->Enqueue("POST /v1/friend-messages/fm-3/ack", StubAnswer::Body(204, ""));
  const std::string untimed = FriendIncoming("fm-3", "");
  events_->SendEvent(untimed);
  EXPECT_EQ(NextUpdate(local), untimed);
  EXPECT_EQ(Sql("SELECT created_at > '2026-12-01' AND created_at = updated_at FROM friend_messages WHERE id = 'fm-3';"), "1");

  // A message ID is one path segment of its acknowledgement, whatever it holds.
  cloud_->Enqueue("POST /v1/friend-messages/fm/5/ack", StubAnswer::Body(204, ""));
  const std::string slashed = FriendIncoming("fm/5");
  events_->SendEvent(slashed);
  EXPECT_EQ(NextUpdate(local), slashed);
  ASSERT_EQ(cloud_->Count("POST /v1/friend-messages/fm/5/ack"), 1u);
  // The stub files requests under the decoded path, where an escaped and a plain slash look alike.
  // The raw target is what shows that the ID went out as "fm%2F5".
  EXPECT_EQ(cloud_->Requests("POST /v1/friend-messages/fm/5/ack").at(0).target, "/v1/friend-messages/fm%2F5/ack");

  // The chairman's message becomes "delivered" when the cloud says so.
  cloud_->Enqueue("POST /v1/friends/friend-1/messages", StubAnswer::Body(202, "{}"));
  ASSERT_EQ(Call("POST", "/api/social/friends/friend-1/messages", Json{{"id", kUUID}, {"content", "hi"}}.dump()).status,
            202);
  const std::string delivered = R"({"type":"friend_message.delivered","data":{"id":")" + std::string(kUUID) + R"("}})";
  events_->SendEvent(delivered);
  EXPECT_EQ(NextUpdate(local), delivered);
  // The cloud's 202 alone does not make the message "delivered"; the event carrying the same ID
  // does.
  EXPECT_EQ(Sql("SELECT status FROM friend_messages WHERE id = '" + std::string(kUUID) + "';"), "delivered");

  // An acknowledgement answered 200 does not count: the connection ends unpublished and the loop
  // opens a new one; the next event comes through it.
  cloud_->Enqueue("POST /v1/friend-messages/fm-4/ack", StubAnswer::Body(200, "{}"));
  events_->SendEvent(FriendIncoming("fm-4"));
  ASSERT_TRUE(events_->WaitForConnections(2, 20s)) << serving_->child.Output();
  // The wait above counts the connections made so far, this one those open now. Both are needed
  // before the next event is written, so that it goes to the new connection and not the ended one.
  ASSERT_TRUE(events_->WaitForOpen(1));
  events_->SendEvent(circle);
  // No update for fm-4 may come before this one, which shows that the failed acknowledgement kept
  // it from being published.
  EXPECT_EQ(NextUpdate(local), circle);
  EXPECT_EQ(Sql("SELECT status FROM friend_messages WHERE id = 'fm-4';"), "delivered") << "stored before the ack";

  // A browser's EventSource sees the same updates.
  auto reader = testsupport::ChildProcess::Start(
      VELMAR_NODE,
      {VELMAR_BROWSER_DIR "/event_stream_reader.mjs", "http://127.0.0.1:" + std::to_string(port_) + "/api/social/events",
       "update"},
      {{"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}}, home_.File("reader.log"));
  ASSERT_TRUE(reader.has_value());
  // The event is sent after the reader reports OPEN; sent sooner, it could pass before the reader
  // has subscribed.
  ASSERT_TRUE(Until([&] { return reader->Output().find("OPEN") != std::string::npos; })) << reader->Output();
  events_->SendEvent(circle);
  EXPECT_TRUE(Until([&] { return reader->Output().find("EVENT update - " + circle) != std::string::npos; }))
      << reader->Output();
  // The reader listens without an end of its own, so it is stopped by a signal and then waited
  // for.
  reader->Signal(SIGTERM);
  reader->Wait(10s);
  local.Close();
}

// The sends follow one path: sign-in check, body check, row, cloud, and then the row's final
// status. Each part below stops that path at a different point and looks at what was stored and
// what reached the cloud.
TEST_F(SocialEventsProgram, TheChairmansFriendMessages) {
  Serve();
  ExpectError(Call("POST", "/api/social/friends/friend-1/messages", Json{{"id", kUUID}, {"content", "hi"}}.dump()), 401,
              "请先登录在线账号");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM friend_messages;"), "0");
  SignIn();
  // Compared as exact text, so an empty conversation must be "[]" and not null, and the answer
  // ends in a newline.
  EXPECT_EQ(Call("GET", "/api/social/friends/friend-1/messages").body, "{\"data\":{\"messages\":[]}}\n");

  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // The limit counts characters, not bytes or UTF-16 units. This text has 4000 characters but
  // takes 16000 bytes in UTF-8 and 8000 units in UTF-16, so counting either of those would refuse
  // it.
  std::string astral_4000;  // 4000 characters outside the basic plane
  for (int i = 0; i < 4000; ++i) astral_4000 += "😀";
  // Two refusals are told apart: one for a body that cannot be read as a message, one for a
  // readable message with a bad ID or text. The case over 128 KiB gets the first, so the size of
  // the body is judged before its characters are counted.
  const Case refused[] = {
      {"not JSON", "{", "消息格式无效"},
      {"a number for content", R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","content":7})", "消息格式无效"},
      {"not a UUID", Json{{"id", "m-1"}, {"content", "hi"}}.dump(), "消息需包含文字或附件，文字不能超过 4000 个字符"},
      {"blank", Json{{"id", kUUID}, {"content", "  \n "}}.dump(), "消息需包含文字或附件，文字不能超过 4000 个字符"},
      {"4001 characters", Json{{"id", kUUID}, {"content", astral_4000 + "a"}}.dump(),
       "消息需包含文字或附件，文字不能超过 4000 个字符"},
      {"over 128 KiB", Json{{"id", kUUID}, {"content", std::string(140 * 1024, 'a')}}.dump(), "消息格式无效"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ExpectError(Call("POST", "/api/social/friends/friend-1/messages", c.body), 400, c.error);
  }
  EXPECT_EQ(cloud_->Count("POST /v1/friends/friend-1/messages"), 0u);

  // 4000 characters outside the basic plane are taken; the cloud gets the trimmed text.
  cloud_->Enqueue("POST /v1/friends/friend-1/messages", StubAnswer::Body(201, "{}"));
  // Blanks around the ID are trimmed as well as those around the text, so the padded UUID passes
  // the check that "m-1" failed.
  auto sent = Call("POST", "/api/social/friends/friend-1/messages",
                   Json{{"id", " " + std::string(kUUID) + " "}, {"content", " " + astral_4000 + " "}}.dump());
  ASSERT_EQ(sent.status, 202) << sent.body.substr(0, 300);
  // The body is compared whole: a message that names no attachments sends "attachment_ids" as
  // null, not as an empty list.
  EXPECT_EQ(cloud_->Requests("POST /v1/friends/friend-1/messages").at(0).body,
            base::EncodeJson(Json{{"attachment_ids", nullptr}, {"content", astral_4000}, {"id", kUUID}}));

  // The cloud's 201 above and its 200 here both lead to 202 for the caller; its status is passed
  // on when it is a refusal.
  cloud_->Enqueue("POST /v1/friends/friend-1/messages", StubAnswer::Body(200, "{}"));
  sent = Call("POST", "/api/social/friends/friend-1/messages", Json{{"id", kUUID}, {"content", " hi "}}.dump());
  ASSERT_EQ(sent.status, 202) << sent.body;
  EXPECT_EQ(cloud_->Requests("POST /v1/friends/friend-1/messages").at(1).body,
            R"({"attachment_ids":null,"content":"hi","id":")" + std::string(kUUID) + R"("})");
  const Json message = base::ParseJson(sent.body).value()["data"]["message"];
  EXPECT_EQ(message["id"], kUUID);
  EXPECT_EQ(message["friend_user_id"], "friend-1");
  EXPECT_EQ(message["direction"], "outgoing");
  EXPECT_EQ(message["content"], "hi");
  EXPECT_EQ(message["status"], "queued");
  EXPECT_EQ(message["attachments"], Json::array());
  // Two messages were sent under the same ID and one row is left, holding the second text. Sending
  // an ID again replaces the message's content and does not add a row.
  EXPECT_EQ(Sql("SELECT direction, content, status FROM friend_messages;"), "outgoing|hi|queued");

  // The cloud's refusal passes with its body; the message is left "failed".
  cloud_->Enqueue("POST /v1/friends/friend-1/messages", StubAnswer::Body(409, R"({"error":"not friends"})"));
  const std::string other = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  auto refused_by_cloud = Call("POST", "/api/social/friends/friend-1/messages", Json{{"id", other}, {"content", "x"}}.dump());
  EXPECT_EQ(refused_by_cloud.status, 409);
  EXPECT_EQ(refused_by_cloud.body, R"({"error":"not friends"})");
  EXPECT_EQ(Sql("SELECT status FROM friend_messages WHERE id = '" + other + "';"), "failed");

  auto listed = base::ParseJson(Call("GET", "/api/social/friends/friend-1/messages").body).value();
  // The two are the message sent twice under kUUID and the refused one: a failed message stays in
  // the conversation.
  EXPECT_EQ(listed["data"]["messages"].size(), 2u);

  // A friend ID holding a NUL goes to the cloud whole, escaped, and its message path with it.
  const std::string nul_route = "POST /v1/friends/u-friend" + std::string(1, '\0') + "x/messages";
  // The route's NUL is added as a one-character std::string, because joining a plain literal would
  // stop at the NUL and lose what follows it.
  cloud_->Enqueue(nul_route, StubAnswer::Body(202, "{}"));
  const std::string third = "9b2f1c3e-5d7a-4e8b-9c0d-1e2f3a4b5c6d";
  auto escaped = Call("POST", "/api/social/friends/u-friend%00x/messages", Json{{"id", third}, {"content", "x"}}.dump());
  EXPECT_EQ(escaped.status, 202) << escaped.body;
  ASSERT_EQ(cloud_->Count(nul_route), 1u);
  EXPECT_EQ(cloud_->Requests(nul_route).at(0).target, "/v1/friends/u-friend%00x/messages");
  // Cut at the NUL, the path would lose "x/messages" as well as the end of the ID, and this
  // shorter route is where such a request would land.
  EXPECT_EQ(cloud_->Count("POST /v1/friends/u-friend"), 0u) << "the path was cut at the NUL";
}

// Runs the same bodies through the friend route and the group route. The two differ in their own
// refusal text but must share the order of checks: media type, size and JSON first, then anything
// that touches a table or the cloud.
TEST_F(SocialEventsProgram, TheMessageRoutesRefuseABadBodyBeforeAnythingIsStoredOrSent) {
  Serve();
  SignIn();
  const std::string valid = Json{{"id", kUUID}, {"content", "hi"}}.dump();
  // The text alone fills 128 KiB, so the JSON around it puts the body over the limit.
  const std::string oversized = Json{{"id", kUUID}, {"content", std::string(128 * 1024, 'a')}}.dump();
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    int status;
    bool route_text;  // the route's own refusal, else the API's
  };
  // The last two cases carry a valid body, so nothing but the media type can refuse them. Their
  // 415 has the API's common text, while the 400s have the text of the route concerned.
  const Case cases[] = {
      {"not JSON", "{", "application/json", 400, true},
      {"no body", "", "application/json", 400, true},
      {"blank", " \n ", "application/json", 400, true},
      {"a list", "[1]", "application/json", 400, true},
      {"a number for the ID", R"({"id":7,"content":"hi"})", "application/json", 400, true},
      {"over 128 KiB", oversized, "application/json", 400, true},
      {"sent as text", valid, "text/plain", 415, false},
      {"sent as a form", valid, "application/x-www-form-urlencoded", 415, false},
  };
  const struct {
    std::string path;
    std::string refusal;
  } routes[] = {{"/api/social/friends/friend-1/messages", "消息格式无效"},
                {"/api/social/groups/g-1/messages", "群消息格式无效"}};
  for (const auto& route : routes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(route.path + ": " + c.name);
      std::vector<std::pair<std::string, std::string>> headers;
      // The case without a body adds no Content-Type, so the type in its table entry has no
      // effect.
      if (!c.body.empty()) headers.emplace_back("Content-Type", c.content_type);
      ExpectError(Call("POST", route.path, c.body, std::move(headers)), c.status,
                  c.route_text ? route.refusal : "content type must be application/json");
    }
  }
  // One sum covers both tables, so a row stored by either route in any of the 16 requests makes it
  // differ from 0.
  EXPECT_EQ(
      Sql("SELECT (SELECT COUNT(*) FROM friend_messages) + (SELECT COUNT(*) FROM social_group_messages);"),
      "0");
  EXPECT_EQ(cloud_->Count("POST /v1/friends/friend-1/messages"), 0u);
  // The group is not even looked up, which places the body's check ahead of the read that finds
  // the sender's name.
  EXPECT_EQ(cloud_->Count(kGroupRoute), 0u);
  EXPECT_EQ(cloud_->Count(kGroupPostRoute), 0u);

  // A body of exactly the limit is read: the refusal that follows is the content check's.
  const std::string prefix = R"({"id":")" + std::string(kUUID) + R"(","content":")";
  // The prefix has 56 bytes (7 + 36 for the UUID + 13) and the closing quote and brace have 2, so
  // 131014 letters bring the body to exactly 131072 bytes. That is far over 4000 characters, so
  // the content check refuses it once it has been read.
  const std::string at_limit = prefix + std::string(128 * 1024 - prefix.size() - 2, 'a') + "\"}";
  ASSERT_EQ(at_limit.size(), 128u * 1024);
  ExpectError(Call("POST", "/api/social/friends/friend-1/messages", at_limit), 400,
              "消息需包含文字或附件，文字不能超过 4000 个字符");
}

// The 401s and the refresh answers are queued, so they are used up in order and the live stream
// answers the connections after them. The running counts of both routes show how often the loop
// asked.
TEST_F(SocialEventsProgram, TheStreamRefreshesOnceAndARefusedRefreshSignsOut) {
  // Queued before velmar starts: the loop connects by itself after the sign-in, and an answer
  // scripted later could come after that first request.
  cloud_->Enqueue(std::string(kEventsRoute), StubAnswer::Body(401, "{}"));
  cloud_->Enqueue("POST /v1/auth/refresh", testsupport::SignedIn(200, "at-2", "rt-2"));
  Serve();
  SignIn();
  ASSERT_TRUE(events_->WaitForOpen(1)) << serving_->child.Output();
  auto opened = cloud_->Requests(kEventsRoute);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(opened[1].Header("Authorization"), "Bearer at-2");
  // The token is the one SignIn handed out with "at-1", so the refresh uses what the sign-in
  // stored.
  EXPECT_EQ(cloud_->Requests("POST /v1/auth/refresh").at(0).body, R"({"refresh_token":"rt-at-1"})");

  // The next connection is refused and so is the refresh token: the account is signed out, and the
  // loop asks the cloud nothing more until an account signs in again.
  cloud_->Enqueue(std::string(kEventsRoute), StubAnswer::Body(401, "{}"));
  cloud_->Enqueue("POST /v1/auth/refresh", StubAnswer::Body(401, "{}"));
  // Both refusals are queued before the connection ends, because the loop reconnects on its own
  // and would otherwise be given the live stream again.
  events_->EndConnection();
  ASSERT_TRUE(Until([&] {
    return base::ParseJson(Call("GET", "/api/social/session").body).value()["data"]["loggedIn"] == false;
  }));
  // The three are the first refusal, the retry with "at-2" and the refused reconnection. A refused
  // refresh brings no further try, so the refreshes below stay at two.
  EXPECT_EQ(cloud_->Count(kEventsRoute), 3u);
  EXPECT_EQ(cloud_->Count("POST /v1/auth/refresh"), 2u);
  // A new access token makes the fourth request's header tell this sign-in from the earlier ones.
  SignIn("at-3");
  ASSERT_TRUE(events_->WaitForOpen(1)) << serving_->child.Output();
  EXPECT_EQ(cloud_->Count(kEventsRoute), 4u);
  EXPECT_EQ(cloud_->Requests(kEventsRoute).at(3).Header("Authorization"), "Bearer at-3");
}


// The company's online group "g-1": the chairman "user-1" and the owner "u-2" are members; this
// company's assistant and a secretary whose owner is no member are its secretaries.
Json Group(const std::string& assistant, bool allow_speaking = true, bool chairman_member = true) {
  Json members = Json::array();
  // Leaving the chairman out gives a group whose member list does not name the account, which is
  // how the fallback name "我" is reached.
  if (chairman_member) {
    members.push_back({{"profile", {{"user_id", "user-1"}, {"display_name", "王总"}}}, {"role", "member"}});
  }
  // The blanks around "boss-2" are there to be trimmed: the turn's source must show the appearance
  // without them.
  members.push_back(
      {{"profile", {{"user_id", "u-2"}, {"display_name", "老王"}, {"chairman_appearance", " boss-2 "}}}, {"role", "owner"}});
  // The second secretary belongs to "u-3", who is not among the members, so the roster has no name
  // for the owner and writes "我". The first one's owner is found as "王总".
  return {{"id", "g-1"},
          {"name", "合作群"},
          {"owner_user_id", "u-2"},
          {"members", members},
          {"secretaries",
           {{{"owner_user_id", "user-1"}, {"secretary_id", assistant}, {"display_name", "小秘"},
             {"allow_speaking", allow_speaking}},
            {{"owner_user_id", "u-3"}, {"secretary_id", "sec-3"}, {"display_name", "外秘"}}}}};
}

// Wraps the group as {"data":{"group":...}}, the form used for the answers to both reading the
// group and joining it.
StubAnswer GroupAnswer(const Json& group, int status = 200) {
  return StubAnswer::Body(status, base::EncodeJson(Json{{"data", {{"group", group}}}}));
}

// The sender and the delivery go in untouched, since these two decide the row's direction and
// whether the message is filed for the assistant. The text and time are fixed so that rows can be
// compared whole.
std::string GroupIncoming(const std::string& id, const Json& sender, const Json& delivery) {
  const Json data = {{"id", id},
                     {"group_id", "g-1"},
                     {"group_name", "合作群"},
                     {"content", "明天开会吗？"},
                     {"created_at", "2026-03-01T10:00:00Z"},
                     {"sender", sender},
                     {"secretary_delivery", delivery}};
  return base::EncodeJson(Json{{"type", "social_group.message_incoming"}, {"data", data}});
}

// The same person as the owner in Group. The event carries no appearance, so the "boss-2" found in
// the turn's source has to come from the group's member list.
const Json kHumanSender = {{"kind", "human"}, {"user_id", "u-2"}, {"display_name", "老王"}};

TEST_F(SocialEventsProgram, TheAssistantIsTheCompanysSecretaryInAnOnlineGroup) {
  Serve();
  SignIn();
  // Asked before there is an office: with no assistant there is nobody to enter the group.
  ExpectError(Call("PUT", "/api/social/groups/g-1/secretary", "{}"), 404, "请先在公司里初始化自己的秘书");

  const Json made = MakeOffice();
  ASSERT_FALSE(made.is_null());
  const Json participant = made["participants"][0];
  const std::string assistant = participant["id"].get<std::string>();
  const std::string conversation = made["id"].get<std::string>();
  // A default, because the group is read more than once here: a default serves any number of
  // reads, a queued answer just one.
  cloud_->SetDefault(std::string(kGroupRoute), GroupAnswer(Group(assistant)));

  // Joining: the request's body is not read; the assistant gets the roster.
  cloud_->Enqueue("PUT /v1/social-groups/g-1/secretary", GroupAnswer(Group(assistant)));
  auto joined = Call("PUT", "/api/social/groups/g-1/secretary", R"({"secretary_id":"someone-else"})");
  ASSERT_EQ(joined.status, 200) << joined.body;
  // The ID sent is the assistant's own and not the "someone-else" of the request; name and
  // appearance come from the office's participant.
  EXPECT_EQ(cloud_->Requests("PUT /v1/social-groups/g-1/secretary").at(0).body,
            base::EncodeJson(Json{{"appearance", participant["appearance"]},
                                  {"name", participant["name"]},
                                  {"secretary_id", assistant}}));
  // The roster lists the members first and then the secretaries, in the group's order, with the
  // role turned into words: "member" gives 群成员 and "owner" gives 群主.
  EXPECT_EQ(Sql("SELECT agent_id || '|' || mode || '|' || json_extract(value_json, '$.content') FROM "
                "agent_inbox_messages WHERE source = 'social_group_members';"),
            assistant +
                "|steer|<system message> 你已加入在线好友群“合作群”（群号：g-1）。当前成员名册如下：\n"
                "- 王总（真人，群成员）\n- 老王（真人，群主）\n- 小秘（秘书，所属用户：王总）\n"
                "- 外秘（秘书，所属用户：我）\n在线群昵称与公司内称呼可能不同，请按此名册识别消息发送者。");

  // A message for the secretary in "steer": stored, filed, acknowledged, hinted; the assistant's
  // turn answers the group through send_message.
  testsupport::RawHttpConn local = OpenLocalEvents();
  cloud_->SetDefault("POST /v1/social-group-messages/gm-1/ack", StubAnswer::Body(204, ""));
  cloud_->Enqueue(std::string(kGroupPostRoute), StubAnswer::Body(201, "{}"));
  // Scripted before the event is sent, because the event starts the turn. The first answer calls
  // the tool, and the second ends the turn once the tool's result is back. The blanks around the
  // text are there to be trimmed from the post.
  model_->Enqueue(OpenAIScript()
                      .ToolCall(0, "call_0", "send_message",
                                R"({"target_id":"social-group:g-1","content":" 明天十点 ","urgency":"queued"})")
                      .Finish("tool_calls")
                      .Done());
  model_->Enqueue(OpenAIScript::TextAnswer("已回复"));
  const Json steer = {{"secretary_id", assistant}, {"receive", true}, {"delivery_mode", "steer"}};
  const std::string incoming = GroupIncoming("gm-1", kHumanSender, steer);
  events_->SendEvent(incoming);
  EXPECT_EQ(NextUpdate(local), incoming);
  EXPECT_EQ(Sql("SELECT account_user_id, group_id, sender_kind, sender_id, sender_name, direction, content, status "
                "FROM social_group_messages WHERE id = 'gm-1';"),
            "user-1|g-1|human|u-2|老王|incoming|明天开会吗？|delivered");
  // The mailbox entry keeps the cloud's message ID, and its reply target is the same
  // "social-group:g-1" that the scripted call uses, so the assistant can answer from the entry
  // alone.
  EXPECT_EQ(Sql("SELECT conversation_id, group_id, scope, json_extract(value_json, '$.metadata.reply_target_id'), "
                "json_extract(value_json, '$.metadata.instruction'), json_extract(value_json, '$.sender.userId') FROM "
                "mailbox_messages WHERE id = 'gm-1';"),
            conversation +
                "|g-1|social_group|social-group:g-1|如需回复，请使用 send_message，target_id=social-group:g-1。|u-2");
  // The receipt's state depends on how far the turn has got by now, so the comparison takes just
  // the agent ID in front of the "|".
  EXPECT_EQ(Sql("SELECT agent_id || '|' || state FROM mailbox_receipts WHERE message_id = 'gm-1';").substr(0, assistant.size()),
            assistant);
  EXPECT_EQ(cloud_->Count("POST /v1/social-group-messages/gm-1/ack"), 1u);
  const std::string turn_of = "SELECT json_extract(value_json, '$.source.kind') || '|' || "
                              "json_extract(value_json, '$.source.channel') || '|' || "
                              "json_extract(value_json, '$.source.channelName') || '|' || "
                              "json_extract(value_json, '$.source.senderAppearance') || '|' || "
                              "json_extract(value_json, '$.toolPermissionMode') || '|' || status FROM conversation_turns "
                              "WHERE json_extract(value_json, '$.source.sourceMessageId') = 'gm-1';";
  // The status is the last field of the joined text, so waiting for the whole text also waits for
  // the turn to end.
  EXPECT_EQ(WaitSql(turn_of, "external|social_group|合作群|boss-2|default|completed"),
            "external|social_group|合作群|boss-2|default|completed");
  // The hint the turn took up, after the roster that waited in the inbox.
  const std::string turn_input = model_->Requests().at(1).JsonBody()["messages"].back().dump();
  // The hint is JSON inside a string of the dumped message, hence the backslashes before its
  // quotes. Request 0 was the office's set-up, so the turn's first request is number 1.
  EXPECT_NE(turn_input.find(R"({\"delivery_mode\":\"steer\",\"message_ids\":[\"gm-1\"],\"type\":\"mailbox_hint\"})"),
            std::string::npos)
      << turn_input;

  // The post as the secretary.
  ASSERT_TRUE(cloud_->WaitForCount(kGroupPostRoute, 1, testsupport::kStateWait));
  const Json posted = cloud_->Requests(kGroupPostRoute).at(0).JsonBody();
  EXPECT_EQ(posted["content"], "明天十点");
  EXPECT_EQ(posted["sender_type"], "secretary");
  EXPECT_EQ(posted["secretary_id"], assistant);
  EXPECT_EQ(posted["urgency"], "queued");
  // An empty list, where the chairman's own post without recipients sends null.
  EXPECT_EQ(posted["recipients"], Json::array());
  // The test gave no ID for this message; velmar made one, and the post is where it can be read to
  // find the row.
  const std::string id = posted["id"].get<std::string>();
  // Although this company posted it, the row is "incoming": direction is seen from the chairman,
  // and what the secretary says is not the chairman's own message. The name is the secretary's
  // display name in the group.
  EXPECT_EQ(Sql("SELECT sender_kind, sender_id, sender_owner_user_id, sender_name, direction, status FROM "
                "social_group_messages WHERE id = '" + id + "';"),
            "secretary|" + assistant + "|user-1|小秘|incoming|delivered");
  local.Close();
}

// Three outcomes are kept apart for each message: the row in the group's history, the mailbox
// entry, and the hint that may start a turn. The parts run in order and share one database, so
// later counts include what earlier parts left.
TEST_F(SocialEventsProgram, WhatTheCloudsDeliveryDecides) {
  Serve();
  SignIn();
  const Json made = MakeOffice();
  ASSERT_FALSE(made.is_null());
  const std::string assistant = made["participants"][0]["id"].get<std::string>();
  cloud_->SetDefault(std::string(kGroupRoute), GroupAnswer(Group(assistant)));
  testsupport::RawHttpConn local = OpenLocalEvents();

  struct Case {
    std::string id;
    Json sender;
    Json delivery;
    std::string filed;  // the mailbox entries of the message
    std::string hint;   // the mode of its hint, "" for none
    std::string direction;
  };
  const Json own_secretary = {{"kind", "secretary"}, {"secretary_id", assistant}, {"owner_user_id", "user-1"},
                              {"display_name", "小秘"}};
  const Json own_human = {{"kind", "human"}, {"user_id", "user-1"}, {"display_name", "王总"}};
  const Json other_secretary = {{"kind", "secretary"}, {"secretary_id", "sec-3"}, {"owner_user_id", "u-3"},
                                {"display_name", "外秘"}};
  const auto delivery = [&](bool receive, const std::string& mode) {
    return Json{{"secretary_id", assistant}, {"receive", receive}, {"delivery_mode", mode}};
  };
  // A message is filed when its delivery names this assistant and the assistant did not send it.
  // So "gm-off" is filed though receive is false, which just withholds the hint, while "gm-echo"
  // is the assistant's own message coming back. "gm-mine" and "gm-other" do not name the
  // assistant. The chairman's own message is the one that counts as "outgoing".
  const Case cases[] = {
      {"gm-off", kHumanSender, delivery(false, "steer"), "1", "", "incoming"},
      {"gm-silent", other_secretary, delivery(true, "silent"), "1", "silent", "incoming"},
      {"gm-echo", own_secretary, delivery(true, "steer"), "0", "", "incoming"},
      {"gm-mine", own_human, Json{{"secretary_id", ""}}, "0", "", "outgoing"},
      {"gm-other", kHumanSender, Json{{"secretary_id", "someone"}, {"receive", true}}, "0", "", "incoming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Messages that are not filed still need their acknowledgement: without an accepted answer the
    // event would not be published and NextUpdate would find nothing.
    cloud_->Enqueue("POST /v1/social-group-messages/" + c.id + "/ack", StubAnswer::Body(204, ""));
    const std::string event = GroupIncoming(c.id, c.sender, c.delivery);
    events_->SendEvent(event);
    EXPECT_EQ(NextUpdate(local), event);
    EXPECT_EQ(Sql("SELECT direction FROM social_group_messages WHERE id = '" + c.id + "';"), c.direction);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM mailbox_messages WHERE id = '" + c.id + "';"), c.filed);
  }
  // For a secretary the sender's ID is the secretary's, not that of the owner "u-3".
  EXPECT_EQ(Sql("SELECT sender_id FROM social_group_messages WHERE id = 'gm-silent';"), "sec-3");

  // A changed group gives the roster again when this company's secretary is in it, and nothing
  // for a group it is not in.
  const std::string roster = "SELECT COUNT(*) FROM agent_inbox_messages WHERE source = 'social_group_members';";
  const std::string updated = R"({"type":"social_group.updated","data":{"group_id":"g-1"}})";
  events_->SendEvent(updated);
  EXPECT_EQ(NextUpdate(local), updated);
  // This is the first roster in this test, since the secretary was not entered through the join
  // route. The event names only the group, so the names have to be read from the cloud.
  EXPECT_EQ(Sql(roster), "1");
  Json elsewhere = Group("someone-else");
  elsewhere["id"] = "g-2";
  cloud_->Enqueue("GET /v1/social-groups/g-2", GroupAnswer(elsewhere));
  const std::string other_group = R"({"type":"social_group.updated","data":{"group_id":"g-2"}})";
  events_->SendEvent(other_group);
  EXPECT_EQ(NextUpdate(local), other_group);
  // The group was read, so the missing roster follows from what it holds: its secretary has
  // another ID.
  EXPECT_EQ(cloud_->Count("GET /v1/social-groups/g-2"), 1u);
  EXPECT_EQ(Sql(roster), "1");
  // Only the silent one is hinted, and it wakes nobody: no turn.
  const std::string hints = "SELECT mode FROM agent_inbox_messages WHERE source = 'social_group_message';";
  // One line means one hint, so the other four messages left none.
  EXPECT_EQ(WaitSql(hints, "silent"), "silent");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM conversation_turns WHERE json_extract(value_json, '$.source.channel') = "
                "'social_group';"),
            "0");

  // "queued" and unknown modes queue; a second event of the same message files nothing new.
  model_->Enqueue(OpenAIScript::TextAnswer("知道了"));
  // A default, as the same message is sent twice and acknowledged both times.
  cloud_->SetDefault("POST /v1/social-group-messages/gm-q/ack", StubAnswer::Body(204, ""));
  const std::string queued = GroupIncoming("gm-q", kHumanSender, delivery(true, "whenever"));
  events_->SendEvent(queued);
  EXPECT_EQ(NextUpdate(local), queued);
  events_->SendEvent(queued);
  EXPECT_EQ(NextUpdate(local), queued);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM mailbox_messages WHERE id = 'gm-q';"), "1");
  EXPECT_EQ(WaitSql("SELECT toolPermission FROM (SELECT json_extract(value_json, '$.toolPermissionMode') AS "
                    "toolPermission FROM conversation_turns WHERE json_extract(value_json, '$.source.sourceMessageId') "
                    "= 'gm-q');",
                    "default"),
            "default");

  // A message whose image is still downloading is filed with its text alone and hinted once the
  // image has arrived.
  const std::string picture = home_.File("red.png");
  testsupport::ShellOutput("/usr/bin/convert -size 8x8 xc:red " + testsupport::ShellQuote(picture));
  const std::string png = testsupport::ReadFile(picture);
  // sha256sum prints 64 hex digits and then the file's name; the cut keeps the digits.
  const std::string sha = testsupport::ShellOutput("sha256sum " + testsupport::ShellQuote(picture)).substr(0, 64);
  ASSERT_FALSE(png.empty());
  // Until the test gives it, the cloud has no copy to give.
  cloud_->SetDefault("GET /v1/social-attachments/img-1/content", StubAnswer::Body(500, "{}"));
  cloud_->SetDefault("POST /v1/social-group-messages/gm-img/ack", StubAnswer::Body(204, ""));
  model_->Enqueue(OpenAIScript::TextAnswer("看到了"));
  // The attachment's size and hash are those of the bytes the cloud serves in the end. The event
  // is encoded once more after the change, and that new text is what the update must equal.
  Json with_image = base::ParseJson(GroupIncoming("gm-img", kHumanSender, delivery(true, "steer"))).value();
  with_image["data"]["attachments"] = Json::array({{{"id", "img-1"}, {"kind", "image"}, {"name", "red.png"},
                                                    {"media_type", "image/png"}, {"size_bytes", png.size()},
                                                    {"sha256", sha}, {"status", "available"},
                                                    {"expires_at", "2099-01-01T00:00:00Z"}}});
  const std::string image_event = base::EncodeJson(with_image);
  events_->SendEvent(image_event);
  EXPECT_EQ(NextUpdate(local), image_event);
  // The content has one part, the text. The image is already named in the metadata, so the entry
  // refers to it before its bytes are there.
  EXPECT_EQ(Sql("SELECT json_array_length(value_json, '$.content') || '|' || json_extract(value_json, "
                "'$.metadata.attachments[0].id') FROM mailbox_messages WHERE id = 'gm-img';"),
            "1|img-1");
  // The first download has been tried, and answered with 500, before the turns are counted;
  // without this wait the count of 0 could just mean that nothing had begun.
  ASSERT_TRUE(cloud_->WaitForCount("GET /v1/social-attachments/img-1/content", 1, testsupport::kStateWait));
  const std::string image_turn = "SELECT COUNT(*) FROM conversation_turns WHERE "
                                 "json_extract(value_json, '$.source.sourceMessageId') = 'gm-img';";
  EXPECT_EQ(Sql(image_turn), "0") << "hinted while its image was still on the way";
  // The queued answer goes ahead of the default 500, so the next try gets the picture. The turn
  // that follows shows that a failed download is tried again.
  cloud_->Enqueue("GET /v1/social-attachments/img-1/content", StubAnswer::Body(200, png, "image/png"));
  EXPECT_EQ(WaitSql(image_turn, "1"), "1");
  EXPECT_EQ(Sql("SELECT status FROM social_attachments WHERE id = 'img-1';"), "available");
  local.Close();
}

// The group's answers are queued one by one here, because each send reads the group first and the
// parts need different groups. A send that read the group twice would take the answer meant for a
// later step.
TEST_F(SocialEventsProgram, TheChairmansGroupMessagesAndTheSecretarysRefusals) {
  Serve();
  SignIn();
  const Json made = MakeOffice();
  ASSERT_FALSE(made.is_null());
  const std::string assistant = made["participants"][0]["id"].get<std::string>();
  const std::string conversation = made["id"].get<std::string>();

  // The chairman's message: the cloud's body, 201 "delivered", the name among the members.
  cloud_->Enqueue(std::string(kGroupRoute), GroupAnswer(Group(assistant)));
  cloud_->Enqueue(std::string(kGroupPostRoute), StubAnswer::Body(201, "{}"));
  auto sent = Call("POST", "/api/social/groups/g-1/messages", Json{{"id", kUUID}, {"content", " hi "}}.dump());
  ASSERT_EQ(sent.status, 201) << sent.body;
  // Fields the request leaves out still go to the cloud, as null or, for the urgency, as "".
  EXPECT_EQ(cloud_->Requests(kGroupPostRoute).at(0).body,
            R"({"id":")" + std::string(kUUID) +
                R"(","content":"hi","sender_type":"human","attachment_ids":null,"mentions":null,"urgency":"","recipients":null})");
  const Json message = base::ParseJson(sent.body).value()["data"]["message"];
  EXPECT_EQ(message["status"], "delivered");
  EXPECT_EQ(message["sender_kind"], "human");
  EXPECT_EQ(message["sender_name"], "王总");
  EXPECT_EQ(message["direction"], "outgoing");

  // Not a member: "我"; the group unreadable: 502 and nothing sent.
  const std::string second = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  cloud_->Enqueue(std::string(kGroupRoute), GroupAnswer(Group(assistant, true, false)));
  cloud_->Enqueue(std::string(kGroupPostRoute), StubAnswer::Body(201, "{}"));
  sent = Call("POST", "/api/social/groups/g-1/messages",
              Json{{"id", second}, {"content", "x"}, {"urgency", "high"}, {"mentions", Json::array()}}.dump());
  ASSERT_EQ(sent.status, 201) << sent.body;
  EXPECT_EQ(base::ParseJson(sent.body).value()["data"]["message"]["sender_name"], "我");
  // An empty list in the request stays an empty list; null is for a request that does not give the
  // field.
  EXPECT_EQ(cloud_->Requests(kGroupPostRoute).at(1).JsonBody()["mentions"], Json::array());
  cloud_->Enqueue(std::string(kGroupRoute), StubAnswer::Body(500, "{}"));
  ExpectError(Call("POST", "/api/social/groups/g-1/messages",
                   Json{{"id", "7ba7b810-9dad-11d1-80b4-00c04fd430c8"}, {"content", "x"}}.dump()),
              502, "读取群聊资料失败");
  ExpectError(Call("POST", "/api/social/groups/g-1/messages", Json{{"id", "no"}, {"content", "x"}}.dump()), 400,
              "消息需包含文字或附件，文字不能超过 4000 个字符");
  ExpectError(Call("POST", "/api/social/groups/g-1/messages", "[1]"), 400, "群消息格式无效");
  EXPECT_EQ(cloud_->Count(kGroupPostRoute), 2u);
  auto listed = base::ParseJson(Call("GET", "/api/social/groups/g-1/messages").body).value();
  // The two are the sends that ended in 201. The one that met the unreadable group left no row, so
  // the group is read before the message is stored.
  EXPECT_EQ(listed["data"]["messages"].size(), 2u);

  // The secretary's refusals, as send_message reports them to the assistant.
  struct Case {
    std::string name;
    std::function<void()> script;
    std::string result;
  };
  // Each script queues only the cloud answers its case should use up. The first and last cases
  // queue no answer to a post, as the send is to end once the group has been read.
  const Case cases[] = {
      {"not allowed to speak",
       [&] { cloud_->Enqueue(std::string(kGroupRoute), GroupAnswer(Group(assistant, false))); },
       "秘书当前禁止在在线群发言"},
      {"refused by the cloud",
       [&] {
         cloud_->Enqueue(std::string(kGroupRoute), GroupAnswer(Group(assistant)));
         cloud_->Enqueue(std::string(kGroupPostRoute), StubAnswer::Body(403, "{}"));
       },
       "在线群消息发送失败"},
      {"group unreadable", [&] { cloud_->Enqueue(std::string(kGroupRoute), StubAnswer::Body(404, "{}")); },
       "读取群聊资料失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    // The turn's requests are numbered from here: "first" asks the model and gets the tool call,
    // and "first + 1" carries the tool's result as its last message.
    const size_t first = model_->RequestCount();
    model_->Enqueue(OpenAIScript()
                        .ToolCall(0, "call_0", "send_message", R"({"target_id":"social-group:g-1","content":"hi"})")
                        .Finish("tool_calls")
                        .Done());
    model_->Enqueue(OpenAIScript::TextAnswer("好"));
    auto asked = Call("POST", "/api/conversations/" + conversation + "/messages",
                      Json{{"agent_id", assistant}, {"content", "去群里说一声"}}.dump());
    ASSERT_EQ(asked.status, 200) << asked.body;
    const std::string run = base::ParseJson(asked.body).value()["run"].value("id", "");
    // A refused post is a result the assistant reads, not a failure of the run, so the run still
    // completes.
    EXPECT_EQ(WaitSql("SELECT status FROM runs WHERE id = '" + run + "';", "completed"), "completed");
    ASSERT_GE(model_->RequestCount(), first + 2);
    const Json followup = model_->Requests()[first + 1].JsonBody();
    EXPECT_NE(followup["messages"].back().dump().find(c.result), std::string::npos) << followup["messages"].back();
  }
  // One line for three refusals: the message is stored just before it is posted, so only the case
  // the cloud refused has left a row.
  EXPECT_EQ(Sql("SELECT status FROM social_group_messages WHERE sender_kind = 'secretary';"), "failed");
}

// The chairman opens files posted in groups: the assistant hears of each group file the first time
// it is fetched, and only of files in a group its secretary is in.
TEST_F(SocialEventsProgram, TheSecretaryHearsOfAGroupFileTheChairmanDownloaded) {
  Serve();
  SignIn();
  const Json made = MakeOffice();
  ASSERT_FALSE(made.is_null());
  const std::string assistant = made["participants"][0]["id"].get<std::string>();
  const std::string conversation = made["id"].get<std::string>();
  // Both groups can be read, and the two differ in whose secretary they hold; that alone decides
  // whether the file in "g-2" is reported.
  cloud_->SetDefault(std::string(kGroupRoute), GroupAnswer(Group(assistant)));
  Json elsewhere = Group("someone-else");
  elsewhere["id"] = "g-2";
  cloud_->SetDefault("GET /v1/social-groups/g-2", GroupAnswer(elsewhere));

  const std::string pdf = "%PDF-1.4\nminutes\n";
  // printf '%s' adds no newline of its own, so the hash covers exactly the bytes the cloud serves.
  const std::string sha = testsupport::ShellOutput("printf '%s' " + testsupport::ShellQuote(pdf) + " | sha256sum").substr(0, 64);
  const auto insert = [&](const std::string& id, const std::string& message_kind, const std::string& target,
                          const std::string& kind) {
    // The values go in by position, so this line has to follow the table's column order. The
    // message's ID is derived from the file's, "f-group" giving "gm-f-group", which the notice
    // must repeat.
    Sql("INSERT INTO social_attachments VALUES ('" + id + "', 'user-1', 'gm-" + id + "', '" + message_kind + "', '" +
        target + "', '" + kind + "', 'minutes.pdf', 'application/pdf', " + std::to_string(pdf.size()) + ", '" + sha +
        "', '', 'remote', '2099-01-01T00:00:00Z', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z');");
    cloud_->SetDefault("GET /v1/social-attachments/" + id + "/content", StubAnswer::Body(200, pdf, "application/pdf"));
  };
  insert("f-group", "group", "g-1", "file");
  insert("f-other-group", "group", "g-2", "file");
  insert("f-friend", "friend", "friend-1", "file");
  // "f-group" is opened twice to show that the second open neither downloads the file nor reports
  // it again.
  for (const char* id : {"f-group", "f-group", "f-other-group", "f-friend"}) {
    SCOPED_TRACE(id);
    auto content = Call("GET", std::string("/api/social/attachments/") + id + "/content");
    ASSERT_EQ(content.status, 200) << content.body;
    EXPECT_EQ(content.body, pdf);
  }
  EXPECT_EQ(cloud_->Count("GET /v1/social-attachments/f-group/content"), 1u) << "the second open is served locally";

  // The path is velmar's choice, so it is read back from the row and then expected word for word
  // in the notice.
  const std::string local_path = Sql("SELECT local_path FROM social_attachments WHERE id = 'f-group';");
  ASSERT_FALSE(local_path.empty());
  const Json notice = {{"group_id", "g-1"},
                       {"message_id", "gm-f-group"},
                       {"name", "minutes.pdf"},
                       {"resource", {{"id", "f-group"}, {"path", local_path}, {"type", "local_file"}}},
                       {"size_bytes", pdf.size()},
                       {"system_message", "董事长已手动下载一份在线群文件，文件已保存到本机路径 \"" + local_path + "\"。"},
                       {"type", "social_group_attachment_downloaded"}};
  // One row is expected after four opens, so the repeated open, the other group's file and the
  // friend's file left no notice. It is read without waiting: the notice has to be filed by the
  // time the file's request is answered.
  EXPECT_EQ(Sql("SELECT conversation_id || '|' || agent_id || '|' || mode || '|' || "
                "json_extract(value_json, '$.role') || '|' || json_extract(value_json, '$.metadata.attachment_id') || "
                "'|' || json_extract(value_json, '$.content') FROM agent_inbox_messages WHERE source = "
                "'social_group_message';"),
            conversation + "|" + assistant + "|steer|system|f-group|<system message> " + base::EncodeJson(notice));
}

}  // namespace
}  // namespace velmar
