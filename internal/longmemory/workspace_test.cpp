/*
 * Runs the workspace against a real store and a real temporary folder, and checks the outcome on
 * disk: file trees, contents, modes and error texts. Most tests first bring a generation into
 * being, either through Publish, which writes the folder and then makes it active in the database,
 * or through Prepare and PublishStaging, which move the agent's staging folder. The fixture fixes
 * the umask, so private modes can only come from the code under test.
 */
#include "internal/longmemory/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/longmemory/errors.h"
#include "internal/longmemory/memory_files.h"
#include "internal/longmemory/rollout_test_util.h"
#include "internal/longmemory/store.h"
#include "tests/support/temp_dir.h"

namespace velmar::longmemory {
namespace {
namespace fs = std::filesystem;

using testing::At;
using testing::SampleRollout;
using testsupport::FileMode;
using testsupport::ReadFile;

const base::Time kNow = At("2026-03-01T10:00:00Z");

// Writes with a plain stream, so under the fixture's umask new files get 0644 and new folders
// 0755. Tests that expect 0600 and 0700 in a mirror rely on this difference.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below folder, relative, "/" separated, sorted (folders too, marked with a "/").
std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string rel = fs::relative(entry.path(), folder).string();
    out.push_back(entry.is_directory() ? rel + "/" : rel);
  }
  // The directory iterator gives no fixed order, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Differs from PlainRollout in the fields that show up in rendered text: slug, revision and direct
// human messages. Its ID ends in "bb" and so sorts after the plain one's "aa".
Rollout HumanRollout() {
  Rollout r = SampleRollout("rollout-0000000000000000000000bb", "conv-2", kNow);
  r.RolloutSlug = "short-answers";
  r.HasDirectHuman = true;
  r.DirectHumanMessageIDs = {"msg-2", "msg-9"};
  r.SourceRevision = 3;
  return r;
}

Rollout PlainRollout() { return SampleRollout("rollout-0000000000000000000000aa", "conv-1", kNow); }

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything is created, so the modes do not depend on the shell that starts the
    // tests.
    old_mask_ = ::umask(022);
    root_ = dir_.File("memories");
    auto opened = Store::OpenStore(root_ + "/memory.db");
    ASSERT_TRUE(opened) << opened.error().Text();
    db_ = std::move(*opened);
    // The blanks around the root must be trimmed away; the first test compares Root() with the
    // bare path.
    auto made = Workspace::NewWorkspace("  " + root_ + " ");
    ASSERT_TRUE(made) << made.error().Text();
    ws_ = *made;
  }
  // The umask belongs to the whole process and would leak into later tests. TearDown also runs
  // when an assertion in SetUp has failed.
  void TearDown() override { ::umask(old_mask_); }

  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  std::string Staging() const { return Path("staging/phase2-global"); }

  // Publishes a generation written from the item, as phase two's direct road does.
  void Publish(const std::string& id, const std::vector<Rollout>& rollouts, const std::string& knowledge) {
    // Needs at least one rollout, as the item cites the first as its source.
    const MemoryItem item{.ID = "deploy-flow", .Scope = "project", .WorkspacePath = "/work/projects/shop",
                          .Content = knowledge, .SourceRolloutIDs = {rollouts.front().ID}};
    auto staged = ws_.StageGeneration(id, rollouts, {item});
    ASSERT_TRUE(staged) << staged.error().Text();
    // Second, because staging only creates the folder; until this call the database still names
    // the previous generation. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    ASSERT_TRUE(db_->PublishGeneration(ctx_, id, rollouts, kNow));
  }

  StagingPreparation Prepare(const std::vector<Rollout>& rollouts) {
    auto prepared = ws_.PreparePhase2Staging(ctx_, *db_, "memory-job-1", rollouts);
    // EXPECT rather than ASSERT, since ASSERT returns no value and cannot stand in a function that
    // must return one. After a failure the caller gets an empty preparation.
    EXPECT_TRUE(prepared) << prepared.error().Text();
    return prepared ? *prepared : StagingPreparation{};
  }

  mode_t old_mask_ = 0;
  base::Context ctx_;
  // Members are destroyed in reverse order, so the store is gone before its folder's owner.
  testsupport::TempDir dir_;
  std::string root_;
  std::unique_ptr<Store> db_;
  Workspace ws_;
};

TEST_F(WorkspaceTest, ABlankRootIsRefusedAndANewOneGetsItsPrivateFolders) {
  auto blank = Workspace::NewWorkspace(" ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "长期记忆目录不能为空");
  EXPECT_EQ(ws_.Root(), root_);
  for (const std::string folder : {"", "/staging", "/generations", "/rollout_summaries"}) {
    EXPECT_EQ(FileMode(root_ + folder), 0700u) << folder;
  }
}

TEST_F(WorkspaceTest, TheFirstPreparationStartsFromTheDefaults) {
  const StagingPreparation prepared = Prepare({});
  EXPECT_EQ(prepared.Path, Staging());
  EXPECT_EQ(Tree(Staging()), (std::vector<std::string>{".phase2_base_generation", "MEMORY.md", "memory_summary.md",
                                                        "phase2_workspace_diff.md", "raw_memories.md",
                                                        "rollout_summaries/", "skills/"}));
  EXPECT_EQ(ReadFile(Staging() + "/MEMORY.md"), "# Velmar Long-term Memory\n");
  EXPECT_EQ(ReadFile(Staging() + "/memory_summary.md"), "v1\n\n# Memory Navigation\n");
  EXPECT_EQ(ReadFile(Staging() + "/raw_memories.md"),
            "# Raw Memories\n\n这里保存 Phase 1 的详细提炼结果，不是原始聊天记录。\n");
  // With nothing published the marker exists but is empty.
  EXPECT_EQ(ReadFile(Staging() + "/.phase2_base_generation"), "");
  // The base is empty, so each file counts as added. The blank line right after the third entry
  // proves that the list ends there: neither the marker nor the two empty folders are listed.
  EXPECT_NE(prepared.Diff.find("## Change Manifest\n\n- A MEMORY.md\n- A memory_summary.md\n- A raw_memories.md\n\n"),
            std::string::npos)
      << prepared.Diff;
  EXPECT_EQ(ReadFile(Staging() + "/phase2_workspace_diff.md"), prepared.Diff);
  EXPECT_EQ(FileMode(Staging()), 0700u);
  EXPECT_EQ(FileMode(Staging() + "/skills"), 0700u);
  EXPECT_EQ(FileMode(Staging() + "/MEMORY.md"), 0600u);
}

TEST_F(WorkspaceTest, AJobIDWithoutASafeNameIsRefused) {
  // The last ID is not blank, yet no character of it survives in a safe name.
  for (const std::string job : {"", "  ", "整理"}) {
    auto prepared = ws_.PreparePhase2Staging(ctx_, *db_, job, {});
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().Text(), "Phase 2 job ID 不能为空");
  }
  // The refusal comes before the staging folder is created.
  EXPECT_FALSE(fs::exists(Staging()));
}

TEST_F(WorkspaceTest, TheRolloutsAreRenderedAsRawMemoriesAndSummaries) {
  Prepare({PlainRollout(), HumanRollout()});
  // The sections follow the order in which the rollouts were passed.
  EXPECT_EQ(ReadFile(Staging() + "/raw_memories.md"),
            "# Raw Memories\n\n这里保存 Phase 1 的详细提炼结果，不是原始聊天记录。\n"
            "\n## deploy-dry-run\n\n- rollout_id: rollout-0000000000000000000000aa\n- source_revision: 1\n"
            "- workspace: /work/projects/shop\n- messages: msg-first ... msg-last\n\nThe deploy needs a dry run first.\n"
            "\n## short-answers\n\n- rollout_id: rollout-0000000000000000000000bb\n- source_revision: 3\n"
            "- workspace: /work/projects/shop\n- messages: msg-first ... msg-last\n\nThe deploy needs a dry run first.\n");
  EXPECT_EQ(ReadFile(Staging() + "/rollout_summaries/rollout-0000000000000000000000bb.md"),
            "# short-answers\n\n- rollout_id: rollout-0000000000000000000000bb\n- conversation_id: conv-2\n"
            "- agent_id: agent-1\n- workspace: /work/projects/shop\n- messages: msg-first ... msg-last\n"
            "- boss_preference_eligible: true\n- direct_human_message_ids: msg-2, msg-9\n\n"
            "Deploys go through a dry run.\n");
  const std::string plain = ReadFile(Staging() + "/rollout_summaries/rollout-0000000000000000000000aa.md");
  EXPECT_NE(plain.find("- boss_preference_eligible: false\n- direct_human_message_ids: 无\n"), std::string::npos);

  // One rollout fewer than before: the summary of the dropped one must disappear, not linger from
  // the first preparation.
  Prepare({HumanRollout()});
  EXPECT_EQ(Tree(Staging() + "/rollout_summaries"), (std::vector<std::string>{"rollout-0000000000000000000000bb.md"}))
      << "the summaries are rendered afresh";
}

TEST_F(WorkspaceTest, AStagingFolderSurvivesOnlyWhileItsBaseGenerationStaysActive) {
  Publish("memory-generation-1", {PlainRollout()}, "Dry run first.");
  Prepare({PlainRollout()});
  EXPECT_EQ(ReadFile(Staging() + "/.phase2_base_generation"), "memory-generation-1");
  EXPECT_EQ(ReadFile(Staging() + "/MEMORY.md"), ReadFile(Path("generations/memory-generation-1/MEMORY.md")));

  // One edit to a copied file and one new file, so that both kinds of unpublished work are seen to
  // survive.
  WriteText(Staging() + "/MEMORY.md", "edited by an attempt that was not published\n");
  WriteText(Staging() + "/skills/deploy/SKILL.md", "---\n");
  const StagingPreparation again = Prepare({PlainRollout(), HumanRollout()});
  EXPECT_EQ(ReadFile(Staging() + "/MEMORY.md"), "edited by an attempt that was not published\n");
  // The diff is taken against the published generation, not against the previous preparation, so
  // the kept edits show up. raw_memories.md changes because a second rollout adds a section.
  // memory_summary.md would sort between the first two entries, so its absence shows it is
  // unchanged.
  EXPECT_NE(again.Diff.find("- M MEMORY.md\n- M raw_memories.md\n"
                            "- A rollout_summaries/rollout-0000000000000000000000bb.md\n"
                            "- A skills/deploy/SKILL.md\n"),
            std::string::npos)
      << again.Diff;

  // The active generation changes behind the staging folder, whose marker still names the first.
  // The next preparation must therefore drop the edits and copy anew.
  Publish("memory-generation-2", {HumanRollout()}, "Short answers.");
  Prepare({HumanRollout()});
  EXPECT_EQ(ReadFile(Staging() + "/.phase2_base_generation"), "memory-generation-2");
  EXPECT_EQ(ReadFile(Staging() + "/MEMORY.md"), ReadFile(Path("generations/memory-generation-2/MEMORY.md")))
      << "rebuilt from the generation now active";
  EXPECT_FALSE(fs::exists(Staging() + "/skills/deploy"));
}

TEST_F(WorkspaceTest, APreparationUnchangedSinceItsBaseSaysSo) {
  Publish("memory-generation-1", {PlainRollout()}, "Dry run first.");
  // Holds only while StageGeneration and the preparation render the same rollouts to the same
  // bytes; a difference in either would show up as a change here.
  const StagingPreparation prepared = Prepare({PlainRollout()});
  EXPECT_NE(prepared.Diff.find("## Change Manifest\n\n工作区输入没有变化。\n"), std::string::npos) << prepared.Diff;
}

TEST_F(WorkspaceTest, ASymbolicLinkInTheBaseGenerationFailsThePreparation) {
  Publish("memory-generation-1", {PlainRollout()}, "Dry run first.");
  const std::string link = Path("generations/memory-generation-1/skills");
  // The name is free because a generation staged from items has no skills folder; otherwise this
  // call would throw.
  fs::create_directory_symlink("/etc", link);
  auto prepared = ws_.PreparePhase2Staging(ctx_, *db_, "memory-job-1", {PlainRollout()});
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().Text(), "长期记忆工作区不允许符号链接: " + link);
}

TEST_F(WorkspaceTest, AnotherErrorOfTheDatabaseFailsThePreparation) {
  // Preparation asks the database for nothing but the active generation, so this one method is
  // enough. An empty database is a normal start, but other errors must come through with their
  // text unchanged.
  struct BrokenReader : ActiveGenerationReader {
    base::Result<std::string> ActiveGeneration(const base::Context&) override { return base::Fail("disk I/O error"); }
  } broken;
  auto prepared = ws_.PreparePhase2Staging(ctx_, broken, "memory-job-1", {});
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().Text(), "disk I/O error");
}

TEST_F(WorkspaceTest, PublishingMovesTheStagingFolderWholeAndRestoringPutsItBack) {
  Prepare({PlainRollout()});
  // The trailing slash is deliberate: a path ending in one has an empty last element, so its plain
  // parent would be phase2-global instead of "staging".
  auto published = ws_.PublishStaging(Staging() + "/", "memory-generation-1");
  ASSERT_TRUE(published) << published.error().Text();
  EXPECT_EQ(*published, Path("generations/memory-generation-1"));
  EXPECT_FALSE(fs::exists(Staging()));
  // The diff and the marker, present in the staging folder before, must not reach the generation.
  EXPECT_EQ(Tree(*published), (std::vector<std::string>{"MEMORY.md", "memory_summary.md", "raw_memories.md",
                                                         "rollout_summaries/",
                                                         "rollout_summaries/rollout-0000000000000000000000aa.md",
                                                         "skills/"}));

  // No generation of this name exists; the marker takes the ID as given.
  ASSERT_TRUE(ws_.RestorePublishedStaging(*published, "memory-generation-0"));
  EXPECT_FALSE(fs::exists(*published));
  EXPECT_EQ(ReadFile(Staging() + "/.phase2_base_generation"), "memory-generation-0");
  EXPECT_EQ(ReadFile(Staging() + "/MEMORY.md"), "# Velmar Long-term Memory\n");
}

TEST_F(WorkspaceTest, OnlyAFolderDirectlyInStagingIsPublished) {
  Prepare({});
  // The first four fail on the path: the parent folder is the root, then phase2-global, then
  // "generations", and the empty path has none. The last two pair a valid path with an ID that has
  // no safe name.
  const std::pair<std::string, std::string> cases[] = {
      {Path("staging"), "memory-generation-1"},
      {Path("staging/phase2-global/skills"), "memory-generation-1"},
      {Path("generations/phase2-global"), "memory-generation-1"},
      {"", "memory-generation-1"},
      {Staging(), "整理"},
      {Staging(), ""},
  };
  for (const auto& [staging, generation] : cases) {
    auto published = ws_.PublishStaging(staging, generation);
    ASSERT_FALSE(published) << staging << " " << generation;
    EXPECT_EQ(published.error().Text(), "Phase 2 staging 或 generation 无效");
  }
  // Publication removes this file, so finding it shows that the checks run before any deletion.
  EXPECT_TRUE(fs::exists(Staging() + "/phase2_workspace_diff.md")) << "nothing moved or deleted";
  EXPECT_TRUE(Tree(Path("generations")).empty());
}

TEST_F(WorkspaceTest, PruningKeepsOnlyTheNamedGenerations) {
  Publish("memory-generation-1", {PlainRollout()}, "one");
  Publish("memory-generation-2", {PlainRollout()}, "two");
  Publish("memory-generation-3", {PlainRollout()}, "three");
  WriteText(Path("generations/notes.txt"), "a plain file stays");
  // An empty ID names no folder and must not disturb the pruning.
  ASSERT_TRUE(ws_.PruneGenerations({"memory-generation-3", ""}));
  // The list is sorted, so either older generation would come before this one.
  EXPECT_EQ(Tree(Path("generations")).front(), "memory-generation-3/");
  EXPECT_TRUE(fs::exists(Path("generations/notes.txt")));
  EXPECT_FALSE(fs::exists(Path("generations/memory-generation-1")));
  EXPECT_FALSE(fs::exists(Path("generations/memory-generation-2")));
}

TEST_F(WorkspaceTest, MaterializingMirrorsTheGenerationIntoTheRoot) {
  Publish("memory-generation-1", {PlainRollout(), HumanRollout()}, "Dry run first.");
  const std::string generation = Path("generations/memory-generation-1");
  // These files and folders start as 0644 and 0755. The mirror must set private modes itself
  // rather than copy those of the source.
  WriteText(generation + "/skills/deploy-flow/SKILL.md", "---\nname: deploy-flow\n---\n");
  WriteText(generation + "/skills/deploy-flow/scripts/check.sh", "echo ok\n");
  // Leftovers in the root that the generation lacks; both folders must end up holding only what it
  // contains.
  WriteText(Path("rollout_summaries/rollout-stale.md"), "from an older generation");
  WriteText(Path("skills/old-skill/SKILL.md"), "old");

  ASSERT_TRUE(ws_.MaterializeGeneration("memory-generation-1"));
  for (const std::string file : {"MEMORY.md", "memory_summary.md", "raw_memories.md",
                                 "rollout_summaries/rollout-0000000000000000000000aa.md",
                                 "skills/deploy-flow/scripts/check.sh"}) {
    EXPECT_EQ(ReadFile(Path(file)), ReadFile(generation + "/" + file)) << file;
  }
  EXPECT_EQ(Tree(Path("rollout_summaries")),
            (std::vector<std::string>{"rollout-0000000000000000000000aa.md", "rollout-0000000000000000000000bb.md"}));
  EXPECT_FALSE(fs::exists(Path("skills/old-skill")));

  EXPECT_EQ(FileMode(generation + "/MEMORY.md"), 0600u);
  EXPECT_EQ(FileMode(Path("MEMORY.md")), 0600u);
  EXPECT_EQ(FileMode(Path("skills/deploy-flow/scripts/check.sh")), 0600u);
  for (const std::string folder : {"", "/staging", "/generations", "/skills", "/skills/deploy-flow/scripts"}) {
    EXPECT_EQ(FileMode(root_ + folder), 0700u) << folder;
  }
  EXPECT_EQ(FileMode(Path("memory.db")), 0600u);
  // Covers the whole root, generations and staging included, since a temporary file could be left
  // in any folder written to.
  for (const std::string& entry : Tree(root_)) {
    EXPECT_FALSE(fs::path(entry).filename().string().starts_with(".memory-")) << entry;
  }
}

TEST_F(WorkspaceTest, AGenerationWithoutSkillsMirrorsAnEmptySkillsFolderAndAMissingFileFails) {
  Publish("memory-generation-1", {PlainRollout()}, "Dry run first.");
  ASSERT_TRUE(ws_.MaterializeGeneration("memory-generation-1"));
  // The generation has no skills folder at all, yet the mirror gets an empty one.
  EXPECT_TRUE(fs::is_directory(Path("skills")));
  EXPECT_TRUE(Tree(Path("skills")).empty());
  // A gap in the generation must be reported, although the root still holds this file from the
  // mirroring just before.
  fs::remove(Path("generations/memory-generation-1/raw_memories.md"));
  EXPECT_FALSE(ws_.MaterializeGeneration("memory-generation-1"));
}

TEST_F(WorkspaceTest, OnlyTheThreeMainFilesOfTheActiveGenerationAreRead) {
  // Wrong case, a nested path, a way out of the folder and an empty name. Nothing is published
  // yet, so getting this message instead of the not-found one shows that the name is checked
  // before the database is asked.
  for (const std::string name : {"memory.md", "skills/deploy/SKILL.md", "../memory.db", ""}) {
    auto read = ws_.ReadActiveFile(ctx_, *db_, name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Text(), "不允许读取长期记忆文件 \"" + name + "\"");
  }
  auto unpublished = ws_.ReadActiveFile(ctx_, *db_, "MEMORY.md");
  ASSERT_FALSE(unpublished);
  EXPECT_TRUE(base::Is(unpublished.error(), ErrMemoryNotFound));
  EXPECT_EQ(unpublished.error().Text(), "长期记忆记录不存在");

  Publish("memory-generation-1", {PlainRollout()}, "Dry run first.");
  auto summary = ws_.ReadActiveFile(ctx_, *db_, "memory_summary.md");
  ASSERT_TRUE(summary) << summary.error().Text();
  EXPECT_NE(summary->find("### /work/projects/shop\n\n- Dry run first.\n"), std::string::npos) << *summary;
}

TEST_F(WorkspaceTest, AGenerationIsStagedFromItemsWithoutAnAgent) {
  Publish("memory-generation-1", {PlainRollout(), HumanRollout()}, "Dry run first.");
  const std::string generation = Path("generations/memory-generation-1");
  // Without an agent there is no skills folder, unlike in a generation published from staging.
  EXPECT_EQ(Tree(generation), (std::vector<std::string>{"MEMORY.md", "memory_summary.md", "raw_memories.md",
                                                         "rollout_summaries/",
                                                         "rollout_summaries/rollout-0000000000000000000000aa.md",
                                                         "rollout_summaries/rollout-0000000000000000000000bb.md"}));
  // The plain rollout is enough as a source, because Publish lets the item cite only the first of
  // the two.
  const std::map<std::string, Rollout> sources = {{PlainRollout().ID, PlainRollout()}};
  // Reads the rendered file back with the parser, so renderer and parser must agree on the format.
  auto items = parseMemoryArtifact(*ws_.ReadActiveFile(ctx_, *db_, "MEMORY.md"), sources, kNow);
  ASSERT_TRUE(items) << items.error().Text();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].ID, "deploy-flow");
  EXPECT_TRUE(Tree(Path("staging")).empty()) << "the building folder is gone";

  // The ID is taken, so the final move must fail and the building folder must be cleared away.
  auto twice = ws_.StageGeneration("memory-generation-1", {PlainRollout()}, {});
  EXPECT_FALSE(twice) << "a published generation is never written again";
  EXPECT_TRUE(Tree(Path("staging")).empty()) << "a failed staging leaves nothing behind";
  EXPECT_NE(ReadFile(generation + "/MEMORY.md"), "");

  auto unnamed = ws_.StageGeneration("生成", {}, {});
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().Text(), "generation ID 不能为空");
  auto no_root = Workspace().StageGeneration("memory-generation-2", {}, {});
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error().Text(), "长期记忆工作区未初始化");
}

TEST_F(WorkspaceTest, AnAtomicWriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  const std::string target = Path("MEMORY.md");
  WriteText(target, "old");
  ::chmod(target.c_str(), 0644);
  // The old file is readable by others; the new one must not inherit its mode.
  ASSERT_TRUE(atomicWriteFile(target, "new"));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(FileMode(target), 0600u);
  // A link the memory agent planted is replaced; the file it points to, outside memory, is not written.
  testsupport::TempDir elsewhere;
  const std::string outside = elsewhere.File("notes.txt");
  WriteText(outside, "private");
  const std::string planted = Path("memory_summary.md");
  fs::create_symlink(outside, planted);
  // A plain write to this path would follow the link and overwrite the outside file.
  ASSERT_TRUE(atomicWriteFile(planted, "summary"));
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(ReadFile(planted), "summary");
  EXPECT_EQ(ReadFile(outside), "private");
  // The write does not create missing folders, so callers must make them first.
  auto missing_folder = atomicWriteFile(Path("absent/MEMORY.md"), "x");
  ASSERT_FALSE(missing_folder);
  EXPECT_NE(missing_folder.error().Text().find("no such file or directory"), std::string::npos);
  // Runs after the failed write too, so that one must leave no temporary file either.
  for (const std::string& entry : Tree(root_)) {
    EXPECT_FALSE(fs::path(entry).filename().string().starts_with(".memory-")) << entry;
  }
}

}  // namespace
}  // namespace velmar::longmemory
