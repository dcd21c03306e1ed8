/*
 * Checks how a SKILL.md becomes an entry, how the disk and embedded scans choose and order
 * folders, and how entries and options are written as JSON. Disk cases write real files into a
 * temporary tree, while the embedded scan runs on a tree built in memory. Whole records are mostly
 * compared with the defaulted equality, so a field that a case does not mention must still have
 * its default value.
 */
#include "internal/resources/skill_entry.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/resources/temp_tree_test_util.h"

namespace velmar::resources {
namespace {

using testing::TempTree;
using List = std::vector<std::string>;

// The cases share one temporary tree, so each needs a folder name of its own. That name also
// matters to the result where the header gives none.
TEST(LoadSkillEntryTest, KeyTable) {
  TempTree tree;
  struct Case {
    const char* name;
    std::string folder;
    std::string skill_md;
    SkillEntry want;  // SkillDir and Source are filled by the test
  };
  // The first two rows also fix how values are read: "yes" and "TRUE" count as true, "false" and
  // "0" as false, and a list may be written with commas or as "- x" lines. The "license" key is
  // there to show that unknown keys change nothing. Bodies are expected without blank lines around
  // them.
  const Case cases[] = {
      {"all keys in their first spelling",
       "deploy",
       "---\nname: ship\ndescription: 发布\nwhen_to_use: 上线时\nallowed-tools: bash(git:*), read\n"
       "user-invocable: false\ndisable-model-invocation: yes\nlicense: MIT\n---\n\n# 步骤\n\n做事\n",
       {.Name = "ship",
        .Description = "发布",
        .WhenToUse = "上线时",
        .AllowedTools = {"bash(git:*)", "read"},
        .UserInvocable = false,
        .DisableModelInvocation = true,
        .MarkdownContent = "# 步骤\n\n做事"}},
      {"other spellings",
       "b",
       "---\nname: b\ndescription: d\nwhen-to-use: w\nallowedTools:\n  - x\n  - y\nuser_invocable: 0\n"
       "disableModelInvocation: TRUE\n---\nbody",
       {.Name = "b",
        .Description = "d",
        .WhenToUse = "w",
        .AllowedTools = {"x", "y"},
        .UserInvocable = false,
        .DisableModelInvocation = true,
        .MarkdownContent = "body"}},
      {"no name takes the folder name",
       "folder-name",
       "---\ndescription: d\n---\nbody",
       {.Name = "folder-name", .Description = "d", .MarkdownContent = "body"}},
      {"no front matter: empty description, whole text as body",
       "plain",
       "# Plain\n\nJust text.\n",
       {.Name = "plain", .MarkdownContent = "# Plain\n\nJust text."}},
      {"when_to_use alone fills description and when to use",
       "w",
       "---\nwhen_to_use: 需要时\n---\nx",
       {.Name = "w", .Description = "需要时", .WhenToUse = "需要时", .MarkdownContent = "x"}},
      {"a comma inside parentheses splits",
       "p",
       "---\nallowed_tools: Bash(git add:*, git commit:*)\n---\nx",
       {.Name = "p", .AllowedTools = {"Bash(git add:*", "git commit:*)"}, .MarkdownContent = "x"}},
      {"blank name falls back to the folder",
       " spaced ",
       "---\nname: \"  \"\n---\nx",
       {.Name = "spaced", .MarkdownContent = "x"}},
  };
  for (const Case& c : cases) {
    tree.Write(c.folder + "/SKILL.md", c.skill_md);
    const std::string folder = tree.Path(c.folder);
    auto got = LoadSkillEntry(folder, "user");
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    // The folder's absolute path is known only once the tree exists, so it is filled into a copy;
    // the table itself is const.
    SkillEntry want = c.want;
    want.SkillDir = folder;
    want.Source = "user";
    EXPECT_EQ(*got, want) << c.name;
  }
}

// The folder exists and holds a Markdown file, so the failure comes from the missing skill file,
// and its text must name that file.
TEST(LoadSkillEntryTest, FolderWithoutSkillFileIsNoSkill) {
  TempTree tree;
  tree.Write("empty/README.md", "x");
  auto got = LoadSkillEntry(tree.Path("empty"), "user");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Text().find("SKILL.md"), std::string::npos) << got.error().Text();
}

// The fallback name is trimmed to nothing here, so this reaches the check for an empty name after
// a successful read.
TEST(LoadSkillEntryTest, NoNameAnywhereIsInvalid) {
  TempTree tree;
  // A folder whose name is only blanks gives no name either.
  tree.Write("   /SKILL.md", "---\ndescription: d\n---\nx");
  auto got = LoadSkillEntry(tree.Path("   "), "user");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kErrInvalid)) << got.error().Text();
}

// Entries follow the names of the folders, while the names compared below come from the headers,
// hence "alpha" for the folder "Alpha". The folder without SKILL.md and the loose file must leave
// no trace, even though the file has a valid header.
TEST(ScanSkillDirTest, FoldersInNameOrderFilesIgnoredBrokenFoldersPassedOver) {
  TempTree tree;
  tree.Write("root/zeta/SKILL.md", "---\nname: zeta\n---\nz");
  tree.Write("root/Alpha/SKILL.md", "---\nname: alpha\n---\na");
  tree.Write("root/beta/SKILL.md", "---\nname: beta\n---\nb");
  tree.Write("root/no-skill/notes.md", "x");
  tree.Write("root/loose.md", "---\nname: loose\n---\nx");
  // The link leads to a valid skill, so following it would put "beta" into the list twice.
  std::filesystem::create_directory_symlink(tree.Path("root/beta"), tree.Path("root/link"));

  auto got = ScanSkillDir(tree.Path("root"), "project");
  ASSERT_TRUE(got) << got.error().Text();
  List names;
  for (const SkillEntry& e : *got) names.push_back(e.Name);
  // Byte order puts "Alpha" first; a symbolic link is not a folder.
  EXPECT_EQ(names, (List{"alpha", "beta", "zeta"}));
  EXPECT_EQ((*got)[1].SkillDir, tree.Path("root/beta"));
  EXPECT_EQ((*got)[1].Source, "project");

  // A root that cannot be listed fails the whole scan, unlike a broken folder inside it.
  EXPECT_FALSE(ScanSkillDir(tree.Path("missing"), "project"));
}

// The files are given with b before a, yet the entries come back in name order. Folder c has no
// SKILL.md and "top.md" is no folder, so two of the four files give a skill.
TEST(ScanEmbeddedSkillDirTest, ReadsFoldersOfTheEmbeddedTree) {
  const EmbeddedFS fs = EmbeddedFS::FromFiles({
      {"bundled_skills/b/SKILL.md", "---\nname: named-b\ndescription: d\n---\nB"},
      {"bundled_skills/a/SKILL.md", "no header"},
      {"bundled_skills/c/other.md", "x"},
      {"bundled_skills/top.md", "---\nname: top\n---\nx"},
  });
  auto got = ScanEmbeddedSkillDir(fs, "bundled_skills", "builtin");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  // Without a header the folder's name and the whole text are used, and the remaining fields keep
  // their defaults, UserInvocable being true.
  EXPECT_EQ(
      (*got)[0],
      (SkillEntry{
          .Name = "a", .MarkdownContent = "no header", .SkillDir = "bundled_skills/a", .Source = "builtin"}));
  EXPECT_EQ((*got)[1].Name, "named-b");
  EXPECT_EQ((*got)[1].SkillDir, "bundled_skills/b");
  EXPECT_FALSE(ScanEmbeddedSkillDir(fs, "nope", "builtin"));
}

// "User" shows that upper and lower case matter: it is not the known source "user", so it stays as
// its own label, just like a plugin ID or "memory".
TEST(SkillOptionTest, SourceLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"user", "个人"},           {"builtin", "系统"}, {"project", "项目"},
      {"plugin:p1", "plugin:p1"}, {"User", "User"},    {"memory", "memory"},
  };
  for (const auto& [source, label] : cases) {
    const SkillEntry e{.Name = "n",
                       .Description = "d",
                       .UserInvocable = true,
                       .DisableModelInvocation = false,
                       .Source = source};
    // UserInvocable has to be set here because it starts as false in an option but as true in an
    // entry.
    EXPECT_EQ(e.Option(), (SkillOption{.Name = "n",
                                       .Label = "n",
                                       .Description = "d",
                                       .Source = source,
                                       .SourceLabel = label,
                                       .UserInvocable = true}))
        << source;
  }
}

// The empty description is still written; only the two fields marked kEmpty in JsonFields
// disappear. The texts also fix the order of the keys, which follows the tuples there, so
// reordering a tuple breaks this test.
TEST(SkillJsonTest, EntryLeavesOutEmptyWhenToUseAndAllowedTools) {
  const SkillEntry e{.Name = "n", .MarkdownContent = "m", .SkillDir = "/d", .Source = "user"};
  EXPECT_EQ(base::ToJsonText(e),
            R"({"name":"n","description":"","userInvocable":true,"disableModelInvocation":false,)"
            R"("markdownContent":"m","skillDir":"/d","source":"user"})");
  EXPECT_EQ(base::ToJsonText(e.Option()),
            R"({"name":"n","label":"n","description":"","source":"user","sourceLabel":"个人",)"
            R"("userInvocable":true,"disableModelInvocation":false})");
}

}  // namespace
}  // namespace velmar::resources
