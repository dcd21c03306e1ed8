/*
 * Pins down how long-term memory items turn into Markdown and back, by exact text. The parse tests
 * feed handbook text together with a map of known rollouts, which decides whether the sources a
 * block names exist and carry human evidence. The render tests compare whole strings, so a changed
 * blank line fails them. One round trip joins both directions: it renders items, parses the result
 * and checks that IDs, scopes, folders and sources survive. Error messages are compared in full
 * too, so rewording one means changing its case here.
 */
#include "internal/longmemory/memory_artifact.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/base/json.h"
#include "internal/longmemory/rollout_test_util.h"
#include "internal/longmemory/safe_name.h"

namespace velmar::longmemory {
namespace {

using testing::At;
using testing::SampleRollout;

// Serves both as the time of the sample rollouts and as the read time given to the parser, which
// stamps it on CreatedAt and UpdatedAt of what it reads.
const base::Time kRead = At("2026-03-01T10:00:00Z");

// Three grades of evidence, keyed by rollout ID: none, a human flag with named messages, and the
// flag alone. A boss preference may cite only the second. Its message IDs are out of order on
// purpose, so that a test can see them come back sorted.
std::map<std::string, Rollout> Sources() {
  Rollout plain = SampleRollout("rollout-plain", "conv-1", kRead);
  Rollout human = SampleRollout("rollout-human", "conv-2", kRead);
  human.HasDirectHuman = true;
  human.DirectHumanMessageIDs = {"msg-9", "msg-2"};
  Rollout flagged_only = SampleRollout("rollout-flagged", "conv-3", kRead);
  flagged_only.HasDirectHuman = true;  // no message named: not evidence
  return {{plain.ID, plain}, {human.ID, human}, {flagged_only.ID, flagged_only}};
}

// Each run of other characters becomes one hyphen, and hyphens at either end are dropped.
// Non-ASCII letters count as separators, so "部署 Deploy 流程 v2" leaves "deploy-v2" and a wholly
// Chinese title leaves nothing. Names already in folded form pass unchanged, which keeps existing
// IDs stable.
TEST(SafeNameTest, FoldsToLowerCaseLettersDigitsAndSingleHyphens) {
  const std::pair<std::string, std::string> cases[] = {
      {"Memory Generation_01", "memory-generation-01"},
      {"deploy..flow", "deploy-flow"},
      {"  --Deploy Flow!-- ", "deploy-flow"},
      {"部署流程", ""},
      {"部署 Deploy 流程 v2", "deploy-v2"},
      {"rollout-0123456789abcdef01234567", "rollout-0123456789abcdef01234567"},
      {"memory-generation-aa", "memory-generation-aa"},
      {"", ""},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(safeName(text), folded) << text;
}

TEST(ParseMemoryArtifactTest, AHandbookWithoutGroupsHasNoItemsOnlyWhenEmpty) {
  // Blank text or the main title alone is a valid empty memory; any other text without a group, as
  // in the notes below, is an error rather than an empty list.
  for (const std::string text : {"", "  \n", "# Velmar Long-term Memory", "\n# Velmar Long-term Memory\n\n"}) {
    auto items = parseMemoryArtifact(text, Sources(), kRead);
    ASSERT_TRUE(items) << items.error().Text();
    EXPECT_TRUE(items->empty()) << text;
  }
  auto notes = parseMemoryArtifact("# Velmar Long-term Memory\n\nsome notes", Sources(), kRead);
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().Text(), "MEMORY.md 缺少 # Task Group");
}

TEST(ParseMemoryArtifactTest, EachFaultOfABlockFailsTheRead) {
  // Apart from the cases about a repeated or missing title, each text holds one group with a
  // single fault. Titles are compared by their folded name: "Deploy" and "Deploy." both give
  // "deploy", so the second is a duplicate, yet the message quotes it as written. The scope line
  // must start in the first column and match exactly, case included. In the last case a valid
  // first group does not save the read from an untitled second one.
  const std::pair<std::string, std::string> cases[] = {
      {"# Task Group: Deploy\nscope: project\napplies_to: /p\nrollout_summaries/rollout-plain.md\n"
       "# Task Group: Deploy.\nscope: project\napplies_to: /p\nrollout_summaries/rollout-plain.md\n",
       "MEMORY.md Task Group 标题为空或重复: Deploy."},
      {"# Task Group: Deploy\nscope: Project\napplies_to: /p\nrollout_summaries/rollout-plain.md\n",
       "Task Group Deploy 缺少有效 scope"},
      {"# Task Group: Deploy\nscope: project later\napplies_to: /p\nrollout_summaries/rollout-plain.md\n",
       "Task Group Deploy 缺少有效 scope"},
      {"# Task Group: Deploy\n scope: project\napplies_to: /p\nrollout_summaries/rollout-plain.md\n",
       "Task Group Deploy 缺少有效 scope"},
      {"# Task Group: Deploy\nscope: project\nrollout_summaries/rollout-plain.md\n",
       "项目 Task Group Deploy 缺少 applies_to"},
      {"# Task Group: Deploy\nscope: project\napplies_to:   \nrollout_summaries/rollout-plain.md\n",
       "项目 Task Group Deploy 缺少 applies_to"},
      {"# Task Group: Deploy\nscope: project\napplies_to: /p\nsee rollout_summaries/rollout-gone.md\n",
       "Task Group Deploy 引用了未知 rollout rollout-gone"},
      {"# Task Group: Deploy\nscope: project\napplies_to: /p\n\nno evidence\n",
       "Task Group Deploy 缺少 rollout_summary_files 来源"},
      {"# Task Group: Tone\nscope: boss_preference\n- rollout_summaries/rollout-human.md\n"
       "- rollout_summaries/rollout-plain.md\n",
       "老板偏好 Task Group Tone 的来源 rollout-plain 缺少真人证据"},
      {"# Task Group: Tone\nscope: boss_preference\n- rollout_summaries/rollout-flagged.md\n",
       "老板偏好 Task Group Tone 的来源 rollout-flagged 缺少真人证据"},
      {"# Task Group: Fine\nscope: project\napplies_to: /p\nrollout_summaries/rollout-plain.md\n# Task Group:\n\n",
       "MEMORY.md Task Group 标题为空或重复: "},
  };
  for (const auto& [text, message] : cases) {
    auto items = parseMemoryArtifact(text, Sources(), kRead);
    // Has to be an ASSERT: the next line reads the error, which exists only when the parse failed.
    ASSERT_FALSE(items) << text;
    EXPECT_EQ(items.error().Text(), message) << text;
  }
}

TEST(ParseMemoryArtifactTest, ReadsEveryBlockWithItsScopeFolderAndSources) {
  // The first block repeats a source and has a second scope line, the second has its title below
  // the header, and the third has a title that folds to nothing. The items are expected in the
  // order of the text, with no sorting by scope.
  const std::string text =
      "# Velmar Long-term Memory\n\nintroduction, ignored\n\n"
      "# Task Group: Deploy Flow\n\nscope:   project  \napplies_to:  /work/projects/shop \n"
      "scope: boss_preference\n\n## Reusable knowledge\n\nDry run first.\n\n### rollout_summary_files\n\n"
      "- rollout_summaries/rollout-plain.md\n- rollout_summaries/rollout-human.md\n"
      "Again: rollout_summaries/rollout-plain.md\n\n"
      "# Task Group:\n\n  Short Answers  \nscope: boss_preference\n- rollout_summaries/rollout-human.md\n"
      "# Task Group: 部署流程\nscope: project\napplies_to: /work/projects/shop\n- rollout_summaries/rollout-plain.md\n";
  auto items = parseMemoryArtifact(text, Sources(), kRead);
  ASSERT_TRUE(items) << items.error().Text();
  ASSERT_EQ(items->size(), 3u);

  const MemoryItem& deploy = (*items)[0];
  EXPECT_EQ(deploy.ID, "deploy-flow");
  EXPECT_EQ(deploy.Scope, "project") << "the first valid scope line counts";
  EXPECT_EQ(deploy.WorkspacePath, "/work/projects/shop");
  // Sources come back sorted and without repeats: the block names plain, human and plain again,
  // and two IDs remain.
  EXPECT_EQ(deploy.SourceRolloutIDs, (std::vector<std::string>{"rollout-human", "rollout-plain"}));
  EXPECT_TRUE(deploy.DirectHumanMessageIDs.empty()) << "only a boss preference gathers human evidence";
  EXPECT_TRUE(deploy.Content.starts_with("# Task Group: Deploy Flow\n\nscope:"));
  EXPECT_TRUE(deploy.Content.ends_with("Again: rollout_summaries/rollout-plain.md")) << "trimmed";
  EXPECT_EQ(deploy.CreatedAt, kRead);
  EXPECT_EQ(deploy.UpdatedAt, kRead);

  const MemoryItem& answers = (*items)[1];
  EXPECT_EQ(answers.ID, "short-answers") << "the title on the line below the header";
  EXPECT_EQ(answers.Scope, "boss_preference");
  EXPECT_EQ(answers.WorkspacePath, "");
  EXPECT_EQ(answers.DirectHumanMessageIDs, (std::vector<std::string>{"msg-2", "msg-9"}));
  // The title helper looks only at the header line, which is empty here, while the parser went on
  // to the next line with text to form the ID. The two can therefore disagree about the same
  // block.
  EXPECT_EQ(taskGroupTitle(answers), "");

  EXPECT_EQ((*items)[2].ID, "task-c3f8ff75a047") << "a title without ASCII letters: 6 bytes of its SHA-256";
}

TEST(ParseMemoryArtifactTest, ItemsKeepTheirJsonKeys) {
  MemoryItem item{.ID = "deploy", .Scope = "project", .WorkspacePath = "/p", .Content = "x",
                  .SourceRolloutIDs = {"rollout-plain"}, .CreatedAt = kRead, .UpdatedAt = kRead};
  // The comparison covers key order as well as names. The item has no human message IDs, and the
  // expected text has no key for them: an empty list is left out, not written as [].
  EXPECT_EQ(base::ToJsonText(item),
            R"({"id":"deploy","scope":"project","workspace_path":"/p","content":"x",)"
            R"("source_rollout_ids":["rollout-plain"],"created_at":"2026-03-01T10:00:00Z",)"
            R"("updated_at":"2026-03-01T10:00:00Z"})");
}

TEST(RenderMemoryArtifactTest, AnItemWithoutHeaderOrReferencesGetsTheCanonicalSections) {
  const MemoryItem item{.ID = "deploy-flow", .Scope = "project", .WorkspacePath = "/work/projects/shop",
                        .Content = "\n  Always dry run first.\n", .SourceRolloutIDs = {"rollout-a", "rollout-b"}};
  // Without a header in the content, the ID serves as title. The content is trimmed before it is
  // placed, and the source list is added because the content mentions no rollout file.
  EXPECT_EQ(renderMemoryArtifact({item}),
            "# Task Group: deploy-flow\n\nscope: project\napplies_to: /work/projects/shop\n\n"
            "## Reusable knowledge\n\nAlways dry run first.\n\n"
            "## Task 1: Consolidated memory\n\n### rollout_summary_files\n\n"
            "- rollout_summaries/rollout-a.md\n- rollout_summaries/rollout-b.md\n\n");
  EXPECT_EQ(renderMemoryArtifact({}), "");
}

TEST(RenderMemoryArtifactTest, AHeaderIsKeptAndTheScopeLinesGoBelowIt) {
  const MemoryItem item{.ID = "tone", .Scope = "boss_preference",
                        .Content = "# Task Group: Tone\n\nKeep answers short.\nrollout_summaries/rollout-human.md",
                        .SourceRolloutIDs = {"rollout-human"}};
  // The content already refers to its rollout file, so no source section is appended. A boss
  // preference belongs to no folder and gets no applies_to line.
  EXPECT_EQ(renderMemoryArtifact({item}),
            "# Task Group: Tone\n\nscope: boss_preference\n\nKeep answers short.\n"
            "rollout_summaries/rollout-human.md\n\n");
}

TEST(RenderMemoryArtifactTest, RenderingThenReadingKeepsIDsScopesAndSources) {
  // IDs are not written to the text as such; reading derives them from the titles again. They
  // survive only because each one here equals its folded title, as "Release Notes" gives
  // "release-notes". The boss preference cites rollout-human since the parser would refuse a
  // source without named human messages.
  const std::vector<MemoryItem> items = {
      {.ID = "tone", .Scope = "boss_preference", .Content = "Keep answers short.",
       .SourceRolloutIDs = {"rollout-human"}},
      {.ID = "release-notes", .Scope = "project", .WorkspacePath = "/work/b",
       .Content = "# Task Group: Release Notes\nWrite them in Chinese.", .SourceRolloutIDs = {"rollout-plain"}},
      {.ID = "deploy-flow", .Scope = "project", .WorkspacePath = "/work/a", .Content = "Dry run first.",
       .SourceRolloutIDs = {"rollout-human", "rollout-plain"}},
  };
  auto read = parseMemoryArtifact(renderMemoryArtifact(items), Sources(), kRead);
  ASSERT_TRUE(read) << read.error().Text();
  ASSERT_EQ(read->size(), 3u);
  // Sorted by scope, then folder, then ID.
  const std::vector<std::string> ids = {(*read)[0].ID, (*read)[1].ID, (*read)[2].ID};
  // The renderer does this sorting, as the parser keeps the order of the text. Hence read[1] is
  // compared with items[2] below, and read[2] with items[1].
  EXPECT_EQ(ids, (std::vector<std::string>{"tone", "deploy-flow", "release-notes"}));
  EXPECT_EQ((*read)[0].Scope, "boss_preference");
  EXPECT_EQ((*read)[0].SourceRolloutIDs, items[0].SourceRolloutIDs);
  EXPECT_EQ((*read)[1].Scope, "project");
  EXPECT_EQ((*read)[1].WorkspacePath, "/work/a");
  EXPECT_EQ((*read)[1].SourceRolloutIDs, items[2].SourceRolloutIDs);
  EXPECT_EQ((*read)[2].WorkspacePath, "/work/b");
  EXPECT_EQ((*read)[2].SourceRolloutIDs, items[1].SourceRolloutIDs);
}

TEST(RenderSummaryArtifactTest, FilesEachItemUnderItsFolderOrBossPreferencesInTheGivenOrder) {
  // The project comes first although the handbook would sort the boss preference ahead of it,
  // which shows that the summary does not reorder. The second item's content is blank, so its line
  // falls back to the ID "tone".
  const std::vector<MemoryItem> items = {
      {.ID = "deploy-flow", .Scope = "project", .WorkspacePath = "/work/a", .Content = "# Task Group: Deploy Flow\nx"},
      {.ID = "tone", .Scope = "boss_preference", .Content = "\n"},
  };
  EXPECT_EQ(renderSummaryArtifact(items),
            "v1\n\n## User Profile\n\n## User preferences\n\n## General Tips\n\n## What's in Memory\n"
            "\n### /work/a\n\n- Deploy Flow\n"
            "\n### Boss preferences\n\n- tone\n");
}

TEST(TaskGroupTitleTest, IsTheHeaderTextOrTheFirstLine) {
  // A header without text gives an empty title even if it is the whole content; only content that
  // does not begin with a header falls back to its first line, trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"# Task Group:  Deploy Flow \nbody", "Deploy Flow"},
      {"# Task Group:", ""},
      {"  plain first line  \nsecond", "plain first line"},
      {"", ""},
  };
  for (const auto& [content, title] : cases) EXPECT_EQ(taskGroupTitle({.Content = content}), title) << content;
}

}  // namespace
}  // namespace velmar::longmemory
