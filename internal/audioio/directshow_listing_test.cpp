#include "internal/audioio/directshow_listing.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmar::audioio {
namespace {

// A runner that answers every listing with the given output and run outcome, and keeps what it ran.
struct CannedListing {
  std::string output;
  bool fails = false;
  std::string program;
  std::vector<std::string> args;

  CommandRunner Runner() {
    return [this](const base::Context&, const std::string& p, const std::vector<std::string>& a) {
      program = p;
      args = a;
      return CommandOutput{.Output = output,
                           .Run = fails ? base::Status(base::Fail("exit status 1")) : base::Status()};
    };
  }
};

std::vector<std::string> IDs(const std::vector<DirectShowDevice>& devices) {
  std::vector<std::string> ids;
  for (const auto& device : devices) ids.push_back(device.ID);
  return ids;
}

TEST(DirectShowListing, KeysAndSpecifiers) {
  struct Case {
    std::string name;
    std::string output;
    std::vector<std::string> audio_ids;
    std::vector<std::string> audio_specifiers;
    std::vector<std::string> video_ids;
  };
  const std::vector<Case> cases = {
      {"two of one name count apart",
       "[dshow @ 0x1] \"USB Mic\" (audio)\n[dshow @ 0x1] \"USB Mic\" (audio)\n",
       {"dshow-audio:USB+Mic%230", "dshow-audio:USB+Mic%231"},
       {"USB Mic", "USB Mic"},
       {}},
      {"an alternative name keys its device and still counts",
       "[dshow @ 0x1] \"USB Mic\" (audio)\r\n[dshow @ 0x1]   Alternative name \"@a\"\r\n"
       "[dshow @ 0x1] \"USB Mic\" (audio)\r\n",
       {"dshow-audio:%40a", "dshow-audio:USB+Mic%231"},
       {"@a", "USB Mic"},
       {}},
      {"audio and video count apart; an alternative name goes to the device above it",
       "\"Cam\" (video)\n  Alternative name \"@device_pnp_\\\\?\\usb#1\"\n\"Cam\" (audio)\n\"Cam\" (video)\n",
       {"dshow-audio:Cam%230"},
       {"Cam"},
       {"dshow-video:%40device_pnp_%5C%5C%3F%5Cusb%231", "dshow-video:Cam%231"}},
      {"a later alternative line replaces an earlier one",
       "\"Mic\" (audio)\nAlternative name \"first\"\nAlternative name \"second\"\n",
       {"dshow-audio:second"},
       {"second"},
       {}},
      {"headers, unquoted lines, other kinds and leading alternative lines make nothing",
       "Alternative name \"orphan\"\nDirectShow audio devices\nMic (audio)\n\"Thing\" (none)\n",
       {},
       {},
       {}},
      {"a name with blanks inside the quotes is trimmed", "\" 麦克风 (Realtek) \" (audio)\n",
       {"dshow-audio:%E9%BA%A6%E5%85%8B%E9%A3%8E+%28Realtek%29%230"},
       {"麦克风 (Realtek)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectShowListing listing = ParseDirectShowListing(c.output);
    EXPECT_EQ(IDs(listing.Audio), c.audio_ids);
    std::vector<std::string> specifiers;
    for (const auto& device : listing.Audio) specifiers.push_back(device.Specifier);
    EXPECT_EQ(specifiers, c.audio_specifiers);
    EXPECT_EQ(IDs(listing.Video), c.video_ids);
  }
}

TEST(DirectShowListing, RunOutcomes) {
  struct Case {
    std::string name;
    std::string output;
    bool fails;
    std::string error;  // empty: the audio list
    size_t audio = 0;
  };
  const std::vector<Case> cases = {
      {"a failing run that names devices succeeds", "\"USB Mic\" (audio)\ndummy: Immediate exit requested\n", true,
       "", 1},
      {"a failing run that names none", "dummy: I/O error\n", true, "枚举 Windows 音视频设备失败"},
      {"a clean run without audio", "\"Cam\" (video)\n", false, "没有发现可用的录音输入设备"},
      {"a failing run naming only a camera has no audio", "\"Cam\" (video)\n", true, "没有发现可用的录音输入设备"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedListing canned{.output = c.output, .fails = c.fails};
    auto audio = ListDirectShowAudio(base::Context::Background(), "/opt/ffmpeg/ffmpeg", canned.Runner());
    EXPECT_EQ(canned.program, "/opt/ffmpeg/ffmpeg");
    EXPECT_EQ(canned.args, (std::vector<std::string>{"-hide_banner", "-list_devices", "true", "-f", "dshow", "-i",
                                                     "dummy"}));
    if (c.error.empty()) {
      ASSERT_TRUE(audio.has_value()) << audio.error().Text();
      EXPECT_EQ(audio->size(), c.audio);
    } else {
      ASSERT_FALSE(audio.has_value());
      EXPECT_EQ(audio.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace velmar::audioio
