// Which value every speech client gets from the environment and the settings.
#include "internal/speech/configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/support/memory_settings.h"

namespace velmar::speech {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// Builds an environment from a plain map. The lambda holds its own copy of the map, so the
// returned Env stays usable after a temporary passed in is gone. A name that is missing gives
// nullopt, while a name mapped to blanks gives those blanks, which lets the cases tell unset from
// blank.
config::Env envOf(const Vars& vars) {
  return {.LookupEnv = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }};
}

// A store whose every read fails. Its text, "disk gone", differs from each text the tests expect,
// so a comparison passes only if the builder replaced the store's error with its own fixed one.
class UnreadableSettings final : public store::SettingsReader {
 public:
  base::Result<domain::Settings> GetSettings(const base::Context&) override {
    return base::Fail("disk gone");
  }
};

// Runs each case through both recognition builders with the same store contents and the same
// variables. One table therefore covers the voice and the recording client, whose only expected
// difference is the time-out.
TEST(SpeechConfiguration, RecognitionValues) {
  struct Case {
    std::string Name;
    Vars Env;
    // Edits the recognition part of a fresh store before the builders run. Fields a case leaves
    // alone keep what a new MemorySettings holds.
    std::function<void(domain::TranscriptionSettings&)> Stored;
    std::optional<std::string> Error;  // the failure's text, else the values below
    std::string Key, Workspace, Model, Endpoint;
  };
  const std::vector<Case> cases = {
      {"stored values",
       {},
       [](auto& s) {
         // Padded on purpose: the case expects "k", so a stored value has to be trimmed too, not
         // only an environment value.
         s.APIKey = " k ";
         s.WorkspaceID = "w";
         s.Model = "m";
         // An empty endpoint stays empty in the built record. The transcriber derives the address
         // from the workspace only when it connects.
         s.Endpoint = "";
       },
       std::nullopt,
       "k",
       "w",
       "m",
       ""},
      {"environment first",
       {{"VELMAR_TRANSCRIPTION_API_KEY", "ek"},
        {"VELMAR_TRANSCRIPTION_WORKSPACE_ID", "ew"},
        {"VELMAR_TRANSCRIPTION_MODEL", "em"},
        {"VELMAR_TRANSCRIPTION_ENDPOINT", "ws://e/"}},
       [](auto& s) {
         // Each stored value differs from its variable, so a builder that took the stored one
         // first would fail on that field.
         s.APIKey = "k";
         s.WorkspaceID = "w";
         s.Model = "m";
         s.Endpoint = "ws://s/";
       },
       std::nullopt,
       "ek",
       "ew",
       "em",
       "ws://e/"},
      {"blank variables count as unset",
       {{"VELMAR_TRANSCRIPTION_API_KEY", "  "}, {"VELMAR_TRANSCRIPTION_MODEL", "\t"}},
       [](auto& s) {
         // The key variable is two spaces and the model variable a tab. Both are passed over, so
         // "k" and "m" come from here.
         s.APIKey = "k";
         s.WorkspaceID = "w";
         s.Model = "m";
       },
       std::nullopt,
       "k",
       "w",
       "m",
       ""},
      {"endpoint without workspace",
       {{"VELMAR_TRANSCRIPTION_ENDPOINT", "ws://127.0.0.1:1/"}},
       [](auto& s) { s.APIKey = "k"; },
       std::nullopt,
       "k",
       "",
       "paraformer-realtime-v2",
       "ws://127.0.0.1:1/"},
      {"workspace without key",
       {{"VELMAR_TRANSCRIPTION_WORKSPACE_ID", "w"}},
       [](auto&) {},
       "请先配置阿里语音识别 API Key 和 Workspace ID"},
      {"key without workspace or endpoint",
       {{"VELMAR_TRANSCRIPTION_API_KEY", "k"}},
       [](auto&) {},
       "请先配置阿里语音识别 API Key 和 Workspace ID"},
      {"the synthesis key is no recognition key",
       {{"VELMAR_TTS_API_KEY", "t"}, {"VELMAR_TRANSCRIPTION_WORKSPACE_ID", "w"}},
       [](auto&) {},
       "请先配置阿里语音识别 API Key 和 Workspace ID"},
  };
  for (const Case& c : cases) {
    testsupport::MemorySettings settings;
    // The store is created anew for each case, so no edit leaks into the next one.
    settings.Update([&](domain::Settings& s) { c.Stored(s.Transcription); });
    auto voice = VoiceTranscriber(base::Context(), settings, envOf(c.Env));
    auto recording = RecordingTranscriber(base::Context(), settings, envOf(c.Env));
    if (c.Error) {
      ASSERT_FALSE(voice) << c.Name;
      EXPECT_EQ(voice.error().Text(), *c.Error) << c.Name;
      // Matching text is not enough: callers recognise this failure with base::Is, so the
      // sentinel's identity has to survive as well.
      EXPECT_TRUE(base::Is(voice.error(), kErrTranscriptionNotConfigured)) << c.Name;
      EXPECT_FALSE(recording) << c.Name;
      // A failed result holds no client, so the value checks below must not run for it.
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference both results. A failure here
    // ends the whole test, and the remaining cases do not run.
    ASSERT_TRUE(voice) << c.Name << ": " << voice.error().Text();
    ASSERT_TRUE(recording) << c.Name;
    EXPECT_EQ(voice->APIKey, c.Key) << c.Name;
    EXPECT_EQ(voice->WorkspaceID, c.Workspace) << c.Name;
    EXPECT_EQ(voice->Model, c.Model) << c.Name;
    EXPECT_EQ(voice->Endpoint, c.Endpoint) << c.Name;
    EXPECT_EQ(voice->Timeout, std::chrono::seconds(60)) << c.Name;
    EXPECT_EQ(recording->Timeout, std::chrono::seconds(30)) << c.Name;
    EXPECT_EQ(recording->APIKey, c.Key) << c.Name;
  }
}

// Checks three users of the synthesis rules against one table: the push switch, the synthesis
// client and the speak_text request. Key and workspace may fall back to the recognition values,
// each on its own; the other fields may not.
TEST(SpeechConfiguration, SynthesisValuesAndPush) {
  struct Case {
    std::string Name;
    Vars Env;
    std::function<void(domain::Settings&)> Stored;
    std::optional<std::string> Error;
    std::string Key, Workspace, Endpoint, Model, Voice, Language;
    // Cases that expect an error leave this out, so they also require push to be off when the
    // configuration is not usable.
    bool Push = false;
  };
  // Leaves the fresh store untouched. Cases using it still expect push to be on, so they rely on
  // the store's `enabled` setting being on by default.
  auto defaults = [](domain::Settings&) {};
  const std::vector<Case> cases = {
      {"blank synthesis variable uses the stored key",
       {{"VELMAR_TTS_API_KEY", "   "}},
       [](auto& s) {
         // The variable is three spaces, so the search moves on to this stored key and stops
         // before the recognition keys.
         s.TextToSpeech.APIKey = "stored";
         s.TextToSpeech.WorkspaceID = "w";
       },
       std::nullopt,
       "stored",
       "w",
       "",
       "qwen3-tts-flash",
       "Cherry",
       "Chinese",
       true},
      {"recognition key from the environment",
       {{"VELMAR_TRANSCRIPTION_API_KEY", "rk"}, {"VELMAR_TRANSCRIPTION_WORKSPACE_ID", "rw"}},
       defaults,
       std::nullopt,
       "rk",
       "rw",
       "",
       "qwen3-tts-flash",
       "Cherry",
       "Chinese",
       true},
      {"recognition key from the credential store",
       {},
       [](auto& s) {
         // Nothing is set for synthesis here, neither variable nor setting, so both values have to
         // come from the last candidates in the order.
         s.Transcription.APIKey = "rk";
         s.Transcription.WorkspaceID = "rw";
       },
       std::nullopt,
       "rk",
       "rw",
       "",
       "qwen3-tts-flash",
       "Cherry",
       "Chinese",
       true},
      {"endpoint, model, voice and language never from recognition",
       {{"VELMAR_TRANSCRIPTION_ENDPOINT", "ws://r/"}, {"VELMAR_TRANSCRIPTION_MODEL", "rm"}},
       [](auto& s) {
         // Mixes the sources: the key is borrowed from recognition while the workspace is
         // synthesis' own. Both recognition endpoints, the variable and the stored one, must leave
         // the synthesis endpoint empty.
         s.Transcription.APIKey = "rk";
         s.Transcription.Endpoint = "ws://r2/";
         s.TextToSpeech.WorkspaceID = "w";
       },
       std::nullopt,
       "rk",
       "w",
       "",
       "qwen3-tts-flash",
       "Cherry",
       "Chinese",
       true},
      {"only a recognition endpoint is not usable",
       {{"VELMAR_TRANSCRIPTION_ENDPOINT", "ws://r/"}},
       [](auto& s) { s.Transcription.APIKey = "rk"; },
       "请先配置阿里语音合成 API Key 和 Workspace ID"},
      {"environment first",
       {{"VELMAR_TTS_API_KEY", "tk"},
        {"VELMAR_TTS_WORKSPACE_ID", "tw"},
        {"VELMAR_TTS_ENDPOINT", "ws://t/"},
        {"VELMAR_TTS_MODEL", "tm"},
        {"VELMAR_TTS_VOICE", "tv"},
        {"VELMAR_TTS_LANGUAGE", "tl"}},
       [](auto& s) {
         s.TextToSpeech.APIKey = "stored";
         s.TextToSpeech.Voice = "Other";
       },
       std::nullopt,
       "tk",
       "tw",
       "ws://t/",
       "tm",
       "tv",
       "tl",
       true},
      {"endpoint without workspace",
       {{"VELMAR_TTS_ENDPOINT", "ws://t/"}},
       [](auto& s) { s.TextToSpeech.APIKey = "k"; },
       std::nullopt,
       "k",
       "",
       "ws://t/",
       "qwen3-tts-flash",
       "Cherry",
       "Chinese",
       true},
      {"workspace without key",
       {{"VELMAR_TTS_WORKSPACE_ID", "w"}},
       defaults,
       "请先配置阿里语音合成 API Key 和 Workspace ID"},
      {"disabled push still speaks",
       {{"VELMAR_TTS_API_KEY", "k"}, {"VELMAR_TTS_WORKSPACE_ID", "w"}},
       [](auto& s) { s.TextToSpeech.Enabled = false; },
       std::nullopt,
       "k",
       "w",
       "",
       "qwen3-tts-flash",
       "Cherry",
       "Chinese",
       false},
  };
  for (const Case& c : cases) {
    testsupport::MemorySettings settings;
    settings.Update([&](domain::Settings& s) {
      // The device ID is padded so that the check for "wasapi:speakers" below proves the trimming.
      s.AudioRouting.SpeakOutputDeviceID = " wasapi:speakers ";
      c.Stored(s);
    });
    const config::Env env = envOf(c.Env);
    // Stands before the error branch so that it runs for failing cases too.
    EXPECT_EQ(TextToSpeechPushEnabled(base::Context(), settings, env), c.Push) << c.Name;
    auto synthesizer = ConfiguredSynthesizer(base::Context(), settings, env);
    auto speak = ConfiguredSpeakTextRequest(base::Context(), &settings, "你好", "agent-1", env);
    if (c.Error) {
      ASSERT_FALSE(synthesizer) << c.Name;
      EXPECT_EQ(synthesizer.error().Text(), *c.Error) << c.Name;
      // The speak_text request must pass on the synthesis client's own error, so both are compared
      // with the same text.
      ASSERT_FALSE(speak) << c.Name;
      EXPECT_EQ(speak.error().Text(), *c.Error) << c.Name;
      continue;
    }
    ASSERT_TRUE(synthesizer) << c.Name << ": " << synthesizer.error().Text();
    EXPECT_EQ(synthesizer->APIKey, c.Key) << c.Name;
    EXPECT_EQ(synthesizer->WorkspaceID, c.Workspace) << c.Name;
    EXPECT_EQ(synthesizer->Endpoint, c.Endpoint) << c.Name;
    EXPECT_EQ(synthesizer->Model, c.Model) << c.Name;
    EXPECT_EQ(synthesizer->Voice, c.Voice) << c.Name;
    EXPECT_EQ(synthesizer->Language, c.Language) << c.Name;
    // No case changes the instructions, so each built client must carry the default ones.
    EXPECT_EQ(synthesizer->Instructions, domain::kDefaultTextToSpeechInstructions) << c.Name;
    EXPECT_EQ(synthesizer->Timeout, std::chrono::seconds(30)) << c.Name;
    EXPECT_EQ(synthesizer->UserAgent, "") << c.Name;
    ASSERT_TRUE(speak) << c.Name;
    EXPECT_EQ(speak->Text, "你好");
    EXPECT_EQ(speak->AgentID, "agent-1");
    EXPECT_EQ(speak->OutputDeviceID, "wasapi:speakers");
    EXPECT_EQ(speak->Synthesizer.APIKey, c.Key);
  }
}

TEST(SpeechConfiguration, UnreadableSettingsAndMissingStore) {
  UnreadableSettings broken;
  // These two variables are enough for recognition and, through the fallback, for synthesis. The
  // failures below can therefore come only from the unreadable store: a complete environment does
  // not replace reading the settings.
  const config::Env env =
      envOf({{"VELMAR_TRANSCRIPTION_API_KEY", "k"}, {"VELMAR_TRANSCRIPTION_WORKSPACE_ID", "w"}});
  EXPECT_EQ(VoiceTranscriber(base::Context(), broken, env).error().Text(), "读取语音识别配置失败");
  EXPECT_EQ(RecordingTranscriber(base::Context(), broken, env).error().Text(), "读取语音识别配置失败");
  EXPECT_EQ(ConfiguredSynthesizer(base::Context(), broken, env).error().Text(), "读取语音合成配置失败");
  EXPECT_EQ(ConfiguredSpeakTextRequest(base::Context(), &broken, "x", "a", env).error().Text(),
            "读取语音合成配置失败");
  // The same call with no store at all gives a different text from the unreadable store above, so
  // the two situations stay distinguishable.
  EXPECT_EQ(ConfiguredSpeakTextRequest(base::Context(), nullptr, "x", "a", env).error().Text(),
            "说话工具没有可用的设置存储");
  // This function returns a plain bool, so a failed read shows up as push being off.
  EXPECT_FALSE(TextToSpeechPushEnabled(base::Context(), broken, env));
}

}  // namespace
}  // namespace velmar::speech
