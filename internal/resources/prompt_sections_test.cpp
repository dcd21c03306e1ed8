/*
 * Tests section selection twice: against the program's own prompt files, which ties the expected
 * lists to their current "appliesTo" headers, and against a small made-up tree that isolates the
 * matching rules. Changing the positions named in a built-in header, or adding a section, means
 * updating the first table.
 */
#include "internal/resources/prompt_sections.h"

#include <gtest/gtest.h>

#include "internal/resources/frontmatter.h"

namespace velmar::resources {
namespace {

using List = std::vector<std::string>;

// Dereferences the read without a check, so the path must exist in the bundled tree.
std::string Body(const char* path) { return ParseFrontmatter(*Bundled().ReadFile(path)).Body; }

TEST(CommonAgentPromptSectionsForTest, BuiltInSectionsPerPosition) {
  const std::string coding = Body("bundled_prompts/coding-standards.md");
  const std::string common = Body("bundled_prompts/common-prompt.md");
  const std::string style = Body("bundled_prompts/output-style.md");
  // A file with an empty body is left out of the results, so the expected lists below hold only if
  // all three bodies have text.
  ASSERT_FALSE(coding.empty());
  ASSERT_FALSE(common.empty());
  ASSERT_FALSE(style.empty());

  struct Case {
    const char* id;
    List want;
  };
  // " 001" gets only the general sections because the requested ID is not trimmed, unlike the
  // names in the header.
  const Case cases[] = {
      {"001", {coding, common, style}}, {"004", {coding, common, style}}, {"002", {common, style}},
      {"003", {common, style}},         {"005", {common, style}},         {"006", {common, style}},
      {"", {coding, common, style}},    {" 001", {common, style}},        {"custom", {common, style}},
  };
  for (const Case& c : cases) EXPECT_EQ(CommonAgentPromptSectionsFor(c.id), c.want) << "id " << c.id;
}

TEST(CommonAgentPromptSectionsForTest, AppliesToRules) {
  // "d.md" has a blank body, "g.txt" the wrong ending and "sub/h.md" lies too deep, so none of
  // them appears for any ID. "e.md" spells the key differently, which counts as no key, and the
  // quotes in "f.md" trim to nothing, so both apply to everyone.
  const EmbeddedFS fs = EmbeddedFS::FromFiles({
      {"bundled_prompts/a.md", "---\nappliesTo: x, y\n---\nA"},
      {"bundled_prompts/b.md", "---\nappliesTo: All\n---\nB"},
      {"bundled_prompts/c.md", "no header at all"},
      {"bundled_prompts/d.md", "---\nappliesTo: all\n---\n   "},
      {"bundled_prompts/e.md", "---\napplies_to: z\n---\nE"},
      {"bundled_prompts/f.md", "---\nappliesTo: \"\"\n---\nF"},
      {"bundled_prompts/g.txt", "---\nappliesTo: all\n---\nG"},
      {"bundled_prompts/sub/h.md", "---\nappliesTo: all\n---\nH"},
      {"bundled_prompts/i.md", "---\nappliesTo: X\n---\nI"},
  });
  struct Case {
    const char* id;
    List want;
  };
  const Case cases[] = {
      {"y", {"A", "no header at all", "E", "F"}},    // a space after the comma still matches
      {"All", {"B", "no header at all", "E", "F"}},  // "All" is a position name, not "all"
      {"X", {"no header at all", "E", "F", "I"}},    // case-sensitive
      {"", {"A", "B", "no header at all", "E", "F", "I"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CommonAgentPromptSectionsFor(fs, c.id), c.want) << "id " << c.id;
}

// The tree has files but no prompt folder, so ReadDir fails and the error turns into an empty
// list.
TEST(CommonAgentPromptSectionsForTest, MissingFolderGivesNothing) {
  EXPECT_TRUE(CommonAgentPromptSectionsFor(EmbeddedFS::FromFiles({{"other/a.md", "A"}}), "").empty());
}

}  // namespace
}  // namespace velmar::resources
