// Live transcription from a real browser: chromium on velmar's own page speaks to the running
// program's WebSocket and hears the text; a page of another site is refused at the handshake.
#include <gtest/gtest.h>
#include <signal.h>

#include "internal/base/json.h"
#include "tests/e2e/browser_script.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recognition_standin.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::RecognitionStep;

class VoiceBrowserProgram : public testing::VelmarProgram {};

TEST_F(VoiceBrowserProgram, OwnPageHearsTheTextAndOtherSitesAreRefused) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  // A final result is kept and the next one is added to it: 你好 and then 董事长 are heard as 你好董事长,
  // first as a transcript and again in the done event.
  auto standin = testsupport::RecognitionStandIn::Start(
      {.OnFirstAudio = {RecognitionStep::Result("你好", true), RecognitionStep::Result("董事长")}});
  ASSERT_TRUE(standin) << standin.error().Text();
  auto other_site =
      testsupport::LoopbackServer::Start([](httpserver::Request&, httpserver::ResponseWriter& w) {
        w.Headers().Set("Content-Type", "text/html");
        (void)w.Write("<!doctype html><title>elsewhere</title>");
      });
  ASSERT_TRUE(other_site);
  Serving serving = StartServing(
      {{"VELMAR_TRANSCRIPTION_API_KEY", "k"}, {"VELMAR_TRANSCRIPTION_ENDPOINT", (*standin)->URL()}});
  ASSERT_TRUE(serving.health) << serving.child.Output();

  // The port is what follows the last colon of the address. A different port is enough to make
  // that page another origin.
  const std::string other_port = (*other_site)->Addr().substr((*other_site)->Addr().rfind(':') + 1);
  const std::string output =
      testing::RunBrowserScript("live_transcription.mjs", {std::to_string(port_), other_port}, home_, 180s);
  const base::Json result = testing::BrowserResult(output);
  ASSERT_TRUE(result.is_object()) << output;

  const base::Json& own = result["ownPage"];
  EXPECT_EQ(own["opened"], true) << output;
  EXPECT_EQ(own["code"], 1000) << output;
  const base::Json want_events =
      base::Json::array({{{"type", "transcript"}, {"text", "你好"}, {"message", ""}, {"final", true}},
                         {{"type", "transcript"}, {"text", "你好董事长"}, {"message", ""}, {"final", false}},
                         {{"type", "done"}, {"text", "你好董事长"}, {"message", ""}, {"final", true}}});
  EXPECT_EQ(own["events"], want_events) << output;

  const base::Json& other = result["otherSite"];
  EXPECT_EQ(other["opened"], false) << output;
  EXPECT_EQ(other["events"], base::Json::array()) << output;
  // One recognition: the refused page never reached the service.
  EXPECT_EQ((*standin)->Sessions().size(), 1u);

  // This run is held in a local, not in serving_, so Stop would find nothing to end; the test
  // signals the program and checks its exit itself.
  serving.child.Signal(SIGTERM);
  EXPECT_EQ(serving.child.Wait(10s), 0) << serving.child.Output();
}

}  // namespace
}  // namespace velmar
