// The small cleaners the settings saves share, the MCP server list cleaning, and the same-machine
// origin test of the key reveal.
#include <gtest/gtest.h>

#include "internal/api/settings/local_settings_origin.h"
#include "internal/api/settings/routes.h"
#include "internal/audioio/catalog.h"
#include "internal/api/settings/mcp_settings.h"
#include "internal/api/settings/settings_values.h"

namespace velmar::api::settings {
namespace {

// Five errors fall onto four texts: the last two cases share the general one. The client sees a
// fixed text in each case, not the error's own words.
TEST(SettingsValuesTest, AudioDeviceErrorsReachTheClientAsFourTexts) {
  struct Case {
    base::Error err;
    std::string text;
  };
  // The first case wraps the sentinel, so the match has to see through wrapping. The last case
  // carries a plain "ffmpeg not found" text without the sentinel and must get the general answer,
  // not the missing-component one.
  const std::vector<Case> cases = {
      {base::Error::Wrap("listing", audioio::kErrFFmpegNotFound), "音视频组件不可用，请重新安装 Orlavanta"},
      {audioio::kErrAudioDeviceNotFound, "已选择的音频设备当前不可用，请刷新设备后重新选择"},
      {base::Error::New("当前系统暂不支持本机音频设备：无法连接声音服务"), "当前系统暂不支持本机音频设备选择"},
      {base::Error::New("没有发现可用的录音输入设备"), "读取本机音频设备失败，请稍后重试"},
      {base::Error::New("ffmpeg not found"), "读取本机音频设备失败，请稍后重试"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeAudioDeviceError(c.err), c.text) << c.err.Text();
}

TEST(SettingsValuesTest, CleanStringListTrimsAndDropsBlanksKeepingRepeats) {
  // " a " equals the later "a" once trimmed, yet both stay, in posted order.
  EXPECT_EQ(cleanStringList({" a ", "", "  ", "b", "a"}), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(cleanStringList({}).empty());
}

TEST(SettingsValuesTest, McpServersAreCleanedEntryByEntry) {
  // The blank type must become "stdio", while "SSE" keeps its capitals. The second entry has a
  // type but a blank name, which is enough to drop it.
  std::vector<domain::McpServerSettings> posted = {
      {.Name = " fs ", .Type = " ", .Command = " npx ", .Args = {" -y ", "", "pkg"}, .PassEnv = {"", " HOME "},
       .PermissionMode = "None"},
      {.Name = "  ", .Type = "http"},
      {.Name = "fs", .Type = "SSE", .PermissionMode = " none "},
      {.Name = "web", .Type = "http", .PermissionMode = ""},
  };
  const auto cleaned = normalizeMcpSettings(posted);
  ASSERT_EQ(cleaned.size(), 3u) << "the unnamed one is dropped, equal names are kept";
  EXPECT_EQ(cleaned[0].Name, "fs");
  EXPECT_EQ(cleaned[0].Type, "stdio");
  EXPECT_EQ(cleaned[0].Command, " npx ") << "left as posted";
  EXPECT_EQ(cleaned[0].Args, (std::vector<std::string>{"-y", "pkg"}));
  EXPECT_EQ(cleaned[0].PassEnv, (std::vector<std::string>{"HOME"}));
  // "None" is not the known mode because letter case counts, so it falls back to "ask"; " none "
  // in the third posted entry needs only trimming and is accepted.
  EXPECT_EQ(cleaned[0].PermissionMode, "ask");
  // Index 1 is the third posted entry, since the unnamed second one is gone.
  EXPECT_EQ(cleaned[1].Type, "SSE");
  EXPECT_EQ(cleaned[1].PermissionMode, "none");
  EXPECT_EQ(cleaned[2].PermissionMode, "ask");
}

TEST(SettingsValuesTest, LocalSettingsOrigin) {
  // A blank origin counts as local, and neither the port nor the letter case of scheme and host
  // matters.
  for (const char* origin : {"", "  ", "http://localhost:5173", "https://127.0.0.1", "http://[::1]:8765",
                             "http://LOCALHOST:1", "velmar://localhost", " VELMAR://localhost ",
                             "http://velmar.localhost", "https://velmar.localhost"}) {
    EXPECT_TRUE(localSettingsOrigin(origin)) << origin;
  }
  // Names that merely begin with an accepted host are refused, and so is 127.0.0.2. An accepted
  // host under another scheme, such as ftp, does not pass either.
  for (const char* origin : {"null", "velmar://evil.example", "velmar://localhost.evil.example",
                             "http://velmar.localhost.evil.example", "ftp://velmar.localhost", "https://example.com",
                             "http://127.0.0.2", "http://localhost.example.com", "file:///x", "http://%zz"}) {
    EXPECT_FALSE(localSettingsOrigin(origin)) << origin;
  }
}

}  // namespace
}  // namespace velmar::api::settings
