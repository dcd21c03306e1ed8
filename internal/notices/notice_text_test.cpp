/*
 * Checks the cut and the flattening with tables of literal inputs and expected texts; a failure
 * prints the name of its case.
 */
#include "internal/notices/notice_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmar::notices {
namespace {

// Appends whole pieces, so with a one-character piece the count is in characters, whatever its
// size in bytes.
std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(NoticeTextTest, SummaryKeepsAtMost120CharactersAndMarksTheCut) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // The 120 and 121 pairs pin the limit from both sides. In the last case 60 + 1 + 60 makes 121
  // characters, so the inner blank counts and one trailing "c" is lost, which leaves 59 before the
  // dots.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"blank", " \n\t ", ""},
      {"trimmed", "  done \n", "done"},
      {"120 ASCII stay whole", Repeat("a", 120), Repeat("a", 120)},
      {"121 ASCII are cut", Repeat("a", 121), Repeat("a", 120) + "..."},
      // Characters, not bytes: 120 three-byte characters are 360 bytes and stay whole.
      {"120 Chinese stay whole", Repeat("完", 120), Repeat("完", 120)},
      {"121 Chinese are cut", Repeat("完", 121), Repeat("完", 120) + "..."},
      {"four-byte characters", Repeat("😀", 121), Repeat("😀", 120) + "..."},
      {"blanks around do not count", "  " + Repeat("b", 120) + "  ", Repeat("b", 120)},
      {"blank inside counts", Repeat("c", 60) + " " + Repeat("c", 60), Repeat("c", 60) + " " + Repeat("c", 59) + "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compactNoticeSummary(c.text), c.want) << c.name;
  }
}

TEST(NoticeTextTest, ContentBlocksFlattenTextAndImages) {
  using domain::ContentBlock;
  auto text = [](std::string t) { return ContentBlock{.Type = "text", .Text = std::move(t)}; };
  const ContentBlock image{.Type = "image_url", .ImageURL = "data:image/png;base64,AA=="};
  // Has text of its own, so the case that expects "ab" shows that the block's type decides, not
  // whether Text is filled.
  const ContentBlock file{.Type = "local_file_path", .Text = "ignored", .FilePath = "/tmp/x.txt"};
  struct Case {
    std::string name;
    std::vector<ContentBlock> blocks;
    std::string want;
  };
  // The trim runs once over the joined string: "  ", " a " and a newline become one text before
  // its ends are cut down to "a".
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"texts join without a separator", {text("a"), text("b")}, "ab"},
      {"an image after text is on a line of its own", {text("a"), text("b"), image, text("c")}, "ab\n[图片]c"},
      {"an image first has no line break", {image, text("c")}, "[图片]c"},
      {"two images", {image, image}, "[图片]\n[图片]"},
      {"other blocks add nothing", {text("a"), file, text("b")}, "ab"},
      {"trimmed", {text("  "), text(" a "), text("\n")}, "a"},
      {"blank text before an image still breaks the line", {text(" "), image}, "[图片]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contentBlocksText(c.blocks), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::notices
