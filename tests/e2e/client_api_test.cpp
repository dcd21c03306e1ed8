// The velmar program driven through its client API under /v1, as a program that runs the company
// would: a team created, a message posted and answered by the scriptable model, the run's events
// read with curl -N while they come, a stalled run cancelled, and the conversation read back.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>

#include "internal/base/json.h"
#include "tests/e2e/model_program.h"
#include "tests/support/openai_server.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::ModelProgram;
using testsupport::ChildProcess;
using testsupport::OpenAIScript;

// The parts of one HTTP answer that the tests check. A failed fetch leaves the defaults, so a
// status of 0 means that no answer came.
struct Answer {
  int status = 0;
  std::string body;
  // The body parsed as JSON, or a default Json when it does not parse. Plain-text bodies such as
  // the router's 404 are therefore compared through body.
  base::Json json;
};

class ClientAPIProgram : public ModelProgram {
 protected:
  // Only the model starts here. The program is started inside the test by StartServing, so Call
  // and Curl work only after that.
  void SetUp() override { StartModel(); }

  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }

  // Sends one request and waits for the whole answer, so it does not suit an event stream that
  // stays open; Curl is for those. A failed fetch is recorded as a non-fatal failure and returns
  // an empty Answer, which lets the caller's own status check stop the test.
  Answer Call(std::string_view method, const std::string& target, const std::string& body = "") {
    std::vector<std::pair<std::string, std::string>> headers;
    // A POST without a body, such as the cancel call, goes out without a Content-Type.
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    auto resp = testsupport::Fetch(Addr(), method, target, headers, body);
    EXPECT_TRUE(resp) << target;
    if (!resp) return {};
    return {resp->status, resp->body, base::ParseJson(resp->body).value_or(base::Json())};
  }

  // curl -N reading a stream of the program; its output is the stream as it arrives.
  ChildProcess Curl(const std::string& target, const std::string& name) {
    // -N turns off curl's output buffering; with it on, events could sit in curl while Shows
    // searches the file in vain. -sS drops the progress meter but keeps error messages. Each name
    // gets its own output file, so the replay and live streams do not mix.
    auto child = ChildProcess::Start("/usr/bin/curl", {"-sS", "-N", "http://" + Addr() + target}, {},
                                     home_.File(name + ".out"));
    EXPECT_TRUE(child.has_value());
    return std::move(*child);
  }
  // Waits until the output of child holds text; false after a generous bound.
  static bool Shows(ChildProcess& child, std::string_view text) {
    // 1500 rounds of 20 ms make a bound of about 30 s. The output is searched from its start each
    // time, so text that arrived before the call is found too.
    for (int i = 0; i < 1500; ++i) {
      if (child.Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Polls the run's state for an exact status, for 30 s plus the time of the requests. A status
  // that comes and goes between two polls is missed, so wait only for one that lasts: an end
  // state, or "running" while the model is stalled.
  bool RunReaches(const std::string& run_id, std::string_view status) {
    for (int i = 0; i < 1500; ++i) {
      if (Call("GET", "/v1/runs/" + run_id + "/state").json["run"]["status"] == status) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_F(ClientAPIProgram, ATeamDrivenThroughTheClientAPI) {
  auto [velmar, health] = StartServing(Offline());
  ASSERT_TRUE(health.has_value()) << velmar.Output();

  Answer created = Call("POST", "/v1/conversations",
                        R"({"creationMode":"empty","workspacePath":")" + home_.File("workspace") + "\"}");
  ASSERT_EQ(created.status, 201) << created.body;
  const base::Json& conversation = created.json["conversation"];
  EXPECT_EQ(conversation["title"], "团队1");
  EXPECT_EQ(conversation["nameSource"], "auto_pending");
  const std::string id = conversation["id"].get<std::string>();
  ASSERT_FALSE(conversation["participants"].empty()) << created.body;
  Answer listed = Call("GET", "/v1/conversations");
  ASSERT_EQ(listed.json["conversations"].size(), 1u);
  EXPECT_EQ(listed.json["conversations"][0]["id"], id);

  // A message the model answers; the run's stream replays it after the end and stays open. The
  // team's first message also has it named, with the same answer.
  model_->SetFallback(OpenAIScript::TextAnswer("好的，马上开始。"));
  // A fallback serves both requests this message causes, the reply and the naming, in whichever
  // order they arrive. A single queued answer would go to just one of them.
  Answer posted = Call("POST", "/v1/conversations/" + id + "/messages", R"({"text":"做一个登录页"})");
  ASSERT_EQ(posted.status, 201) << posted.body;
  ASSERT_TRUE(posted.json.contains("run")) << posted.body;
  // The POST returns while the run is still queued, so its outcome has to be polled for.
  EXPECT_EQ(posted.json["run"]["status"], "queued");
  const std::string first_run = posted.json["run"]["id"].get<std::string>();
  ASSERT_TRUE(RunReaches(first_run, "completed")) << velmar.Output();
  bool named = false;
  // Naming is waited for separately because the run can complete before the title is set. The
  // expected title is the model's answer without its closing "。".
  for (int i = 0; i < 1500 && !named; ++i, std::this_thread::sleep_for(20ms)) {
    named = Call("GET", "/v1/conversations").json["conversations"][0]["title"] == "好的，马上开始";
  }
  EXPECT_TRUE(named) << velmar.Output();
  model_->SetFallback(OpenAIScript::Error(500, "no scripted answer"));
  ChildProcess replay = Curl("/v1/runs/" + first_run + "/events", "replay");
  // The run has already ended, so everything curl shows here is replayed. The newline in the
  // searched text makes it match the complete event name.
  ASSERT_TRUE(Shows(replay, "event: run.completed\n")) << replay.Output();
  // The leading newline limits the search to line starts, so an "id: " inside an event's data does
  // not count.
  EXPECT_EQ(replay.Output().find("\nid: "), std::string::npos) << "a run's stream has no id lines";
  // A zero wait only asks whether curl has already exited; no value means it is still reading.
  EXPECT_FALSE(replay.Wait(0ms).has_value()) << "the stream stays open after the run's end";
  replay.Signal(SIGTERM);

  // With stream=false the same events come as one JSON list that ends, oldest first, so Call can
  // read it.
  Answer events = Call("GET", "/v1/runs/" + first_run + "/events?stream=false");
  ASSERT_EQ(events.status, 200);
  ASSERT_FALSE(events.json["events"].empty());
  EXPECT_EQ(events.json["events"][0]["type"], "run.started");
  // Asking for a run of a message that already has one starts nothing new: the answer names the
  // first run and its present status.
  Answer again = Call("POST", "/v1/runs",
                      R"({"conversationId":")" + id + R"(","messageId":")" +
                          posted.json["message"]["id"].get<std::string>() + "\"}");
  EXPECT_EQ(again.status, 202);
  EXPECT_EQ(again.json["runId"], first_run);
  EXPECT_EQ(again.json["status"], "completed");

  // A stalled answer, watched live with curl -N, then cancelled.
  model_->Enqueue(OpenAIScript().Text("我先看看").Stall());
  Answer second = Call("POST", "/v1/conversations/" + id + "/messages", R"({"text":"再加一个注册页"})");
  ASSERT_EQ(second.status, 201) << second.body;
  const std::string stalled = second.json["run"]["id"].get<std::string>();
  ChildProcess live = Curl("/v1/runs/" + stalled + "/events", "live");
  ASSERT_TRUE(model_->WaitForRequests(2, 30s));
  ASSERT_TRUE(RunReaches(stalled, "running"));
  // It does not matter whether curl connected before or after the run started, since the stream
  // replays earlier events.
  ASSERT_TRUE(Shows(live, "event: run.started\n")) << live.Output();
  // The stall keeps the run active, so this input is tied to that run instead of opening a turn,
  // which is why turnId is empty.
  Answer steer = Call("POST", "/v1/conversations/" + id + "/pending-inputs", R"({"text":"注意配色"})");
  ASSERT_EQ(steer.status, 201) << steer.body;
  EXPECT_EQ(steer.json["turnId"], "");
  EXPECT_EQ(steer.json["runId"], stalled);

  // The 202 only acknowledges the request. The end shows up later, in the stream and in the state,
  // and both are waited for below.
  Answer cancel = Call("POST", "/v1/runs/" + stalled + "/cancel");
  EXPECT_EQ(cancel.status, 202);
  EXPECT_EQ(cancel.body, "{\"runId\":\"" + stalled + "\",\"status\":\"cancelling\"}\n");
  ASSERT_TRUE(Shows(live, "event: run.cancelled\n")) << live.Output();
  ASSERT_TRUE(RunReaches(stalled, "cancelled"));
  // This must follow the wait for "cancelled": a run that has ended can no longer be cancelled and
  // is answered as not found, although its state can still be read.
  EXPECT_EQ(Call("POST", "/v1/runs/" + stalled + "/cancel").body, "{\"error\":\"not found\"}\n");
  live.Signal(SIGTERM);

  Answer state = Call("GET", "/v1/runs/" + stalled + "/state");
  // The whole object is compared, so an additional key in diagnostics fails the test as well.
  EXPECT_EQ(state.json["run"]["diagnostics"], base::Json({{"capture", "summary"}}));
  EXPECT_TRUE(state.json["run"].contains("traceOrigin"));
  EXPECT_NE(state.json["run"]["finishedAt"], "0001-01-01T00:00:00Z");

  // A turnLimit above the maximum is lowered, not refused: 500 is answered with status 200 and a
  // limit of 100.
  Answer page = Call("GET", "/v1/conversations/" + id + "?turnLimit=500");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.json["pageInfo"]["turnLimit"], 100);
  EXPECT_GE(page.json["turns"].size(), 2u);
  // The trailing slash makes this a path without a route, so the answer is the plain-text 404 and
  // not a JSON error.
  EXPECT_EQ(Call("GET", "/v1/conversations/" + id + "/").body, "404 page not found\n");

  // SIGTERM has to lead to an orderly exit with code 0 within 10 s, not to death by the signal.
  velmar.Signal(SIGTERM);
  EXPECT_EQ(velmar.Wait(10s), 0) << velmar.Output();
}

}  // namespace
}  // namespace velmar
