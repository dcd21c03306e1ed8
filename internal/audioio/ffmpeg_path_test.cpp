#include "internal/audioio/ffmpeg_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/temp_dir.h"

namespace velmar::audioio {
namespace {

// A folder with a program folder (the running executable's), a folder on PATH and the files the
// cases name; the environment is a map the case fills.
class FFmpegSearch : public ::testing::Test {
 protected:
  std::string Program(const std::string& relative, mode_t mode = 0755) {
    const std::filesystem::path path = dir_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path.string();
  }
  FFmpegLocations Locations() {
    FFmpegLocations locations{.ExecutablePath = (dir_.path() / "app" / "velmar").string()};
    locations.Env.LookupEnv = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_.find(std::string(name));
      return it == env_.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    return locations;
  }

  testsupport::TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(FFmpegSearch, Order) {
  const std::string on_path = Program("bin/ffmpeg");
  env_["PATH"] = dir_.File("empty") + ":" + dir_.File("bin");
  EXPECT_EQ(ResolveFFmpegPath("", Locations()), on_path);

  env_["VELMAR_FFMPEG_PATH"] = dir_.File("missing/ffmpeg");
  auto missing = ResolveFFmpegPath("", Locations());
  ASSERT_FALSE(missing.has_value()) << "the search path must not be tried after a named file";
  EXPECT_TRUE(base::Is(missing.error(), kErrFFmpegNotFound));
  EXPECT_EQ(missing.error().Text(), "ffmpeg not found");

  const std::string named = Program("named/ffmpeg");
  env_["VELMAR_FFMPEG_PATH"] = "  " + named + " ";
  EXPECT_EQ(ResolveFFmpegPath("", Locations()), named);

  const std::string beside = Program("app/ffmpeg");
  env_["VELMAR_FFMPEG_PATH"] = dir_.File("missing/ffmpeg");
  EXPECT_EQ(ResolveFFmpegPath("", Locations()), beside) << "the copy beside the executable wins";

  const std::string configured = Program("configured/ffmpeg");
  EXPECT_EQ(ResolveFFmpegPath(" " + configured + "\t", Locations()), configured);
  EXPECT_TRUE(base::Is(ResolveFFmpegPath(dir_.File("configured/none"), Locations()).error(), kErrFFmpegNotFound))
      << "a configured path is alone, even with other copies around";
}

TEST_F(FFmpegSearch, UsableFiles) {
  struct Case {
    std::string name;
    std::function<std::string()> make;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"owner may run", [&] { return Program("a/ffmpeg", 0700); }, true},
      {"only others may run", [&] { return Program("b/ffmpeg", 0601); }, true},
      {"no execute bit", [&] { return Program("c/ffmpeg", 0644); }, false},
      {"a folder", [&] {
         std::filesystem::create_directories(dir_.path() / "d" / "ffmpeg");
         return dir_.File("d/ffmpeg");
       },
       false},
      {"missing", [&] { return dir_.File("e/ffmpeg"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.make();
    EXPECT_EQ(executableFile(path), c.usable);
    EXPECT_EQ(ResolveFFmpegPath(path, Locations()).has_value(), c.usable);
  }
  env_["PATH"] = dir_.File("c");
  EXPECT_FALSE(ResolveFFmpegPath("", Locations()).has_value()) << "a file on PATH without execute bits is skipped";
}

TEST_F(FFmpegSearch, UnreadableExecutablePathSkipsTheBundledCopy) {
  Program("app/ffmpeg");
  FFmpegLocations locations = Locations();
  locations.ExecutablePath.reset();
  EXPECT_TRUE(base::Is(ResolveFFmpegPath("", locations).error(), kErrFFmpegNotFound));
}

}  // namespace
}  // namespace velmar::audioio
