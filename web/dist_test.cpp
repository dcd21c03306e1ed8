// The program carries the web build: a page whose every script and style sheet is in the tree
// itself, so nothing is fetched from elsewhere.
#include "web/dist.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmar::web {
namespace {

// Finds references by pattern, not by parsing HTML, so only src and href values in double quotes
// are seen.
TEST(DistTest, IndexLoadsOnlyEmbeddedFiles) {
  auto index = Dist().ReadFile("index.html");
  ASSERT_TRUE(index.has_value());
  const std::string html(*index);

  // FindAndConsume moves this view past each match, which ends the loop; it points into html,
  // which must outlive it.
  re2::StringPiece input(html);
  std::string attr;
  int references = 0;
  while (RE2::FindAndConsume(&input, R"re((?:src|href)="([^"]*)")re", &attr)) {
    ++references;
    SCOPED_TRACE(attr);
    // A data: URI carries its content inline, so there is no file to look up, though it still
    // counts as a reference.
    if (attr.starts_with("data:")) continue;
    ASSERT_TRUE(attr.starts_with("/")) << "outside or relative reference";
    // "//host/x.js" passes the check above, yet a browser would load it from another host.
    ASSERT_FALSE(attr.starts_with("//"));
    // Tree paths have no leading slash: "/assets/a.js" is looked up as "assets/a.js".
    EXPECT_TRUE(Dist().ReadFile(attr.substr(1)).has_value()) << "not embedded";
  }
  // Without a minimum, a page where the pattern matched nothing would pass.
  EXPECT_GE(references, 2) << "a script bundle and a style sheet";
}

// A PNG whose header says 8-bit RGBA, so the sprites' transparent parts stay transparent.
void ExpectPNGWithAlpha(const std::string& path) {
  SCOPED_TRACE(path);
  auto bytes = Dist().ReadFile(path.starts_with("/") ? path.substr(1) : path);
  ASSERT_TRUE(bytes.has_value()) << "not embedded";
  ASSERT_GT(bytes->size(), 26u);
  EXPECT_EQ(bytes->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // The 8-byte signature and a 4-byte chunk length come first, so the type is at 12 and its data
  // at 16; width, height and bit depth put the colour type at 25.
  EXPECT_EQ(bytes->substr(12, 4), "IHDR");
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[25]), 6u) << "colour type RGBA";
}

// Recurses through arrays and object values at any depth; keys are ignored and duplicates kept, so
// they count towards the total.
void CollectAssetPaths(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string() && value.get<std::string>().starts_with("/assets/")) out.push_back(value.get<std::string>());
  if (value.is_structured())
    for (const auto& item : value) CollectAssetPaths(item, out);
}

TEST(DistTest, EveryManifestEntryIsAnEmbeddedPNGWithAlpha) {
  std::vector<std::string> paths;
  for (const char* manifest : {"assets/office-sprites/character-asset-manifest.json", "assets/time-themes/manifest.json"}) {
    SCOPED_TRACE(manifest);
    auto text = Dist().ReadFile(manifest);
    ASSERT_TRUE(text.has_value());
    CollectAssetPaths(nlohmann::json::parse(*text), paths);
  }
  auto animation = Dist().ReadFile("assets/office-sprites/character-animation-manifest.json");
  ASSERT_TRUE(animation.has_value());
  EXPECT_EQ(nlohmann::json::parse(*animation)["states"].size(), 10u);
  // 16 appearances × (portrait, standing figure, 10 sheets), 10 state badges, 4 workstations and 3 styles × 4 times.
  EXPECT_EQ(paths.size(), 16u * 12u + 10u + 4u + 12u);
  // A failed ASSERT returns only from the helper, so the remaining pictures are still checked.
  for (const auto& path : paths) ExpectPNGWithAlpha(path);
}

TEST(DistTest, PortraitAndStandingFigurePathsOfEveryAppearance) {
  std::vector<std::string> appearances;
  for (int i = 1; i <= 8; ++i) appearances.push_back("style-0" + std::to_string(i));
  for (int i = 1; i <= 4; ++i) appearances.push_back("assistant-0" + std::to_string(i));
  for (const auto& style : appearances)
    ExpectPNGWithAlpha("/assets/office-sprites/characters/" + style + "/standing/character-" + style + "-standing.png");
  // Added only after the loop above, so standing figures are checked for 12 names and character
  // bases for 16.
  for (int i = 1; i <= 4; ++i) appearances.push_back("chairman-0" + std::to_string(i));
  for (const auto& appearance : appearances) ExpectPNGWithAlpha("/assets/office-sprites/character-bases/" + appearance + ".png");
}

}  // namespace
}  // namespace velmar::web
