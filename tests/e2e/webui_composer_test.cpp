// The composer and the conversation view on the running program (webui_composer.mjs): skills and
// plugin mentions, clipboard files by path, voice input held and live as the speech settings say,
// file links, spoken answers.
// The test prepares what the script cannot: a plugin installed the way the plugin service installs
// one, the settings file, and the loopback stand-ins of the speech services; afterwards it checks
// what the recognition stand-in received from the page through the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal/base/json.h"
#include "internal/plugins/service.h"
#include "tests/e2e/browser_script.h"
#include "tests/support/plugin_package.h"
#include "tests/support/recognition_standin.h"
#include "tests/support/synthesis_standin.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::RecognitionStep;
using testsupport::SynthesisStep;

// Little-endian 16-bit samples.
std::string Pcm16(std::initializer_list<int16_t> samples) {
  std::string bytes;
  for (int16_t s : samples) {
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(s) & 0xff));
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(s) >> 8));
  }
  return bytes;
}

uint32_t LittleEndian32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// The audio of a recognition session: its binary messages, joined.
std::string AudioOf(const testsupport::RecognitionSession& session) {
  std::string audio;
  for (const testsupport::ReceivedFrame& frame : session.Frames) {
    if (frame.Binary) audio += frame.Data;
  }
  return audio;
}

TEST(WebUIComposerTest, TheComposerRoadPasses) {
  ASSERT_TRUE(testing::BrowserPeersInstalled());
  testsupport::TempDir scratch;
  const std::filesystem::path home = scratch.path() / "home";
  const std::filesystem::path state = home / ".velmar" / "workspaces";
  std::filesystem::create_directories(state);

  auto recognition = testsupport::RecognitionStandIn::Start(
      {.OnFirstAudio = {RecognitionStep::Result("你好", true), RecognitionStep::Result("董事长")}});
  ASSERT_TRUE(recognition) << recognition.error().Text();
  auto failing_recognition = testsupport::RecognitionStandIn::Start({.FailToStart = true});
  ASSERT_TRUE(failing_recognition) << failing_recognition.error().Text();
  auto synthesis = testsupport::SynthesisStandIn::Start(
      {.OnCommit = {SynthesisStep::Delta(Pcm16({1000, -1000})), SynthesisStep::Delta(Pcm16({2000})),
                    SynthesisStep::Delta(Pcm16({32767, -32768})), SynthesisStep::Done()}});
  ASSERT_TRUE(synthesis) << synthesis.error().Text();
  auto failing_synthesis = testsupport::SynthesisStandIn::Start(
      {.OnCommit = {SynthesisStep::Delta(Pcm16({7})), SynthesisStep::Error("E1", "bad")}});
  ASSERT_TRUE(failing_synthesis) << failing_synthesis.error().Text();

  // The fixture plugin, installed trusting the test's own publisher, as the plugin service does.
  auto publisher = testsupport::TestPublisher::Create(scratch.File(""));
  ASSERT_TRUE(publisher) << publisher.error().Text();
  const std::string server = std::string(VELMAR_NODE) + " " + VELMAR_MCP_PEERS_DIR +
                             "/node_modules/@modelcontextprotocol/server-everything/dist/index.js stdio";
  auto package = testsupport::BuildPluginPackage(testsupport::AcmePlugin(server), *publisher, scratch.File(""));
  ASSERT_TRUE(package) << package.error().Text();
  std::string installation;
  {
    std::shared_ptr<store::SQLiteStore> seed =
        testsupport::OpenTestStore((state / "state.db").string(), scratch.File("seed-config.yaml"));
    ASSERT_NE(seed, nullptr);
    plugins::Service service(
        {.StatePath = state.string(), .Store = seed, .Trusted = {{"acme-test-1", publisher->PublicKey()}}});
    auto installed = service.InstallZip(base::Context::Background(), *package, "zip");
    ASSERT_TRUE(installed) << installed.error().Text();
    installation = base::ToJsonText(installed->Installation);
    ASSERT_TRUE(seed->Close());
  }
  // A company past its first-run setup; JSON is YAML for the installation record. The script adds
  // the model provider.
  std::ofstream(home / ".velmar" / "config.yaml")
      << "company:\n  name: Acme\n  owner:\n    name: Li\n    locked: true\n  assistant:\n    generated: true\n"
      << "plugins: {\"installations\": [" << installation << "]}\n"
      << "transcription:\n  endpoint: " << (*recognition)->URL() << "\n"
      << "textToSpeech:\n  enabled: false\n  endpoint: " << (*synthesis)->URL() << "\n";

  const std::string output = testing::RunBrowserScript(
      "webui_composer.mjs",
      {VELMAR_BINARY, VELMAR_MODEL_SERVER, home.string(), (*failing_recognition)->URL(), (*synthesis)->URL(),
       (*failing_synthesis)->URL()},
      scratch, 280s);
  EXPECT_NE(output.find("\nall passed\n"), std::string::npos) << output;

  // Four recordings (the button, the space bar, the one ended by leaving the window, the
  // interrupting one) and one live input reached the service.
  const auto sessions = (*recognition)->Sessions();
  ASSERT_GE(sessions.size(), 5u) << output;
  for (size_t i = 0; i < 4; ++i) {
    // The file name decides the format the program announces to the service.
    auto run_task = base::ParseAnyJson(sessions[i].Frames.empty() ? "" : sessions[i].Frames[0].Data);
    ASSERT_TRUE(run_task) << "recording " << i;
    EXPECT_EQ((*run_task)["payload"]["parameters"].value("format", ""), "wav") << "recording " << i;
    const std::string wav = AudioOf(sessions[i]);
    ASSERT_GT(wav.size(), 44u) << "recording " << i;
    EXPECT_EQ(wav.substr(0, 4), "RIFF") << "recording " << i;
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ") << "recording " << i;
    EXPECT_EQ(LittleEndian32(wav, 24), 16000u) << "recording " << i;
    EXPECT_EQ(LittleEndian32(wav, 40), wav.size() - 44) << "recording " << i;
  }
  const std::string pcm = AudioOf(sessions[4]);
  EXPECT_GT(pcm.size(), 0u);
  EXPECT_EQ(pcm.size() % 2, 0u);
  EXPECT_NE(pcm.substr(0, 4), "RIFF") << "live input is bare PCM";
}

}  // namespace
}  // namespace velmar
