/*
 * Checks skill discovery against temporary folder trees and a faked environment, so the home
 * folder and variables of the machine play no part. A fixture test lays out skill folders, adjusts
 * the environment members and then discovers. Results are mostly compared as ordered "source:name"
 * lists, which checks precedence and hiding at once. The expected lists include the program's
 * embedded skills, and the plugin root is process-wide state that has to be reset between tests.
 */
#include "internal/resources/skill_discovery.h"

#include <gtest/gtest.h>

#include <map>

#include "internal/resources/plugin_skills.h"
#include "internal/resources/temp_tree_test_util.h"

namespace velmar::resources {
namespace {

using testing::TempTree;
using List = std::vector<std::string>;

// The embedded skills in the order discovery returns them. Whole lists are compared, so adding or
// removing an embedded skill means changing this list, the lists spelled out in single tests, and
// fixed indexes such as entries[5] in the plugin test.
const List kEmbedded = {"builtin:agent-browser", "builtin:find-skills", "builtin:frontend-design",
                        "builtin:pptx-craft"};

List Keys(const std::vector<SkillEntry>& entries) {
  List out;
  for (const SkillEntry& e : entries) out.push_back(e.Source + ":" + e.Name);
  return out;
}

// The first list is taken by value, so kEmbedded can be passed on either side without being
// changed.
List Concat(List a, const List& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SkillDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tree_.Mkdir("home");
    cwd_ = tree_.Mkdir("cwd");
    // Just a path: no file is written there, because the tests need only the folder around it,
    // "bin".
    exe_ = tree_.Mkdir("bin") + "/velmar";
  }
  // The plugin root outlives the fixture, so without this reset one test's plugins would show up
  // in the lists of the next.
  void TearDown() override { SetPluginSkillRoot(""); }

  // The lambdas hold copies of the members taken at this call. A change to vars_, home_, cwd_ or
  // exe_ therefore takes effect with the next Env(), which Discover calls afresh. An empty home_
  // or cwd_ stands for a folder that cannot be found out.
  SkillEnvironment Env() const {
    return SkillEnvironment{
        .LookupEnv = [vars = vars_](std::string_view name) -> std::optional<std::string> {
          auto it = vars.find(std::string(name));
          return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        .HomeDir = [home = home_]() -> std::optional<std::string> {
          return home.empty() ? std::nullopt : std::optional<std::string>(home);
        },
        .WorkingDir = [cwd = cwd_]() -> std::optional<std::string> {
          return cwd.empty() ? std::nullopt : std::optional<std::string>(cwd);
        },
        .ExecutablePath = [exe = exe_]() -> std::optional<std::string> { return exe; },
    };
  }

  // Each line in extra must bring its own line break, since the closing "---" is appended directly
  // after it.
  void Skill(const std::string& folder, const std::string& name, const std::string& extra = "") {
    tree_.Write(folder + "/SKILL.md", "---\nname: " + name + "\ndescription: " + name + " 的说明\n" + extra +
                                          "---\n" + name + " body");
  }

  std::vector<SkillEntry> Discover(const std::string& workspace) {
    auto got = DiscoverSkillEntries(workspace, Env());
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value; after a failure the caller goes on with an empty list.
    EXPECT_TRUE(got) << got.error().Text();
    return got ? *got : std::vector<SkillEntry>{};
  }

  TempTree tree_;
  std::string home_, cwd_, exe_;
  std::map<std::string, std::string> vars_;
};

TEST_F(SkillDiscoveryTest, NothingOnDiskGivesTheProgramsOwnSkills) {
  const auto entries = Discover(tree_.Path("cwd"));
  EXPECT_EQ(Keys(entries), kEmbedded);
  EXPECT_EQ(entries[1].SkillDir, "bundled_skills/find-skills");
}

// The search climbs from c over b to a and then work. Folder a gives "shared" first, so of the two
// skills in work only "far-only" is added. The nearer folder is called "shared-near", which shows
// that the name in the header decides, not the folder's name.
TEST_F(SkillDiscoveryTest, NearerProjectRootHidesFartherOneOfTheSameName) {
  Skill("work/.velmar/skills/shared", "shared");
  Skill("work/.velmar/skills/far-only", "far-only");
  Skill("work/a/.velmar/skills/shared-near", "shared");
  const std::string ws = tree_.Mkdir("work/a/b/c");

  const auto entries = Discover(ws);
  EXPECT_EQ(Keys(entries), Concat({"project:shared", "project:far-only"}, kEmbedded));
  EXPECT_EQ(entries[0].SkillDir, tree_.Path("work/a/.velmar/skills/shared-near"));
  EXPECT_EQ(entries[0].Source, "project");
  EXPECT_EQ(entries[1].SkillDir, tree_.Path("work/.velmar/skills/far-only"));
}

// The home folder is an ancestor of the workspace, so the same skill folder is scanned once as a
// project root and once as the user's root. The keys "project:notes" and "user:notes" differ, so
// both entries stay.
TEST_F(SkillDiscoveryTest, WorkspaceInsideHomeSeesHomeSkillsAsProjectThenUser) {
  Skill("home/.velmar/skills/notes", "notes");
  const std::string ws = tree_.Mkdir("home/code/app");
  EXPECT_EQ(Keys(Discover(ws)), Concat({"project:notes", "user:notes"}, kEmbedded));
}

// The embedded copy stays as well, so "find-skills" appears three times in all, once for each
// source.
TEST_F(SkillDiscoveryTest, SameNameUnderTwoSourcesGivesTwoEntriesProjectFirst) {
  Skill("ws/.velmar/skills/find-skills", "find-skills");
  Skill("home/.velmar/skills/find-skills", "find-skills");
  const auto entries = Discover(tree_.Path("ws"));
  EXPECT_EQ(Keys(entries), Concat({"project:find-skills", "user:find-skills"}, kEmbedded));
}

TEST_F(SkillDiscoveryTest, BundledSkillsBesideTheExecutableReplaceTheProgramsOwnCopy) {
  Skill("bin/bundled_skills/find-skills", "find-skills");
  Skill("bin/bundled_skills/extra", "extra");
  const auto entries = Discover(tree_.Path("cwd"));
  // The disk root comes first with its two skills in name order. The embedded tree then adds three
  // of its four, since "builtin:find-skills" is already taken by the copy on disk.
  EXPECT_EQ(Keys(entries), (List{"builtin:extra", "builtin:find-skills", "builtin:agent-browser",
                                 "builtin:frontend-design", "builtin:pptx-craft"}));
  EXPECT_EQ(entries[1].SkillDir, tree_.Path("bin/bundled_skills/find-skills"));
}

TEST_F(SkillDiscoveryTest, BuiltinDirEnvironmentNamesTheFolderAboveBundledSkills) {
  tree_.Mkdir("no-bundle");
  // The named folder exists but holds no "bundled_skills", which is no error: the embedded skills
  // still come through.
  vars_["VELMAR_BUILTIN_DIR"] = tree_.Path("no-bundle");
  EXPECT_EQ(Keys(Discover(tree_.Path("cwd"))), kEmbedded);

  // Two disk copies of one skill compete here; the one reached through the variable must win over
  // the one in the working folder.
  Skill("dist/bundled_skills/pptx-craft", "pptx-craft");
  Skill("cwd/bundled_skills/pptx-craft", "pptx-craft");
  vars_["VELMAR_BUILTIN_DIR"] = tree_.Path("dist");
  const auto entries = Discover(tree_.Path("cwd"));
  EXPECT_EQ(Keys(entries), (List{"builtin:pptx-craft", "builtin:agent-browser", "builtin:find-skills",
                                 "builtin:frontend-design"}));
  EXPECT_EQ(entries[0].SkillDir, tree_.Path("dist/bundled_skills/pptx-craft"));

  // The variable pointing at the skills folder itself finds nothing there.
  vars_["VELMAR_BUILTIN_DIR"] = tree_.Path("dist/bundled_skills");
  EXPECT_EQ(Discover(tree_.Path("cwd"))[0].SkillDir, tree_.Path("cwd/bundled_skills/pptx-craft"));
}

// The variable, the working folder and the folder of the executable all lead to "cwd", yet its
// "bundled_skills" is listed a single time. The second entry lies one level up.
TEST_F(SkillDiscoveryTest, BuiltinDirsAreAbsoluteAndListedOnce) {
  tree_.Mkdir("cwd/bundled_skills");
  tree_.Mkdir("bundled_skills");
  vars_["VELMAR_BUILTIN_DIR"] = ".";  // relative: taken against the working folder
  exe_ = tree_.Path("cwd/velmar");
  EXPECT_EQ(BuiltinDirs("bundled_skills", Env()),
            (List{tree_.Path("cwd/bundled_skills"), tree_.Path("bundled_skills")}));
}

// A key joins source and name, so "plugin:p1:p1:deploy" is source "plugin:p1" with name
// "p1:deploy". The skill that already calls itself "p1:already" gets no second prefix. Loose files
// and a plugin without a skills folder add nothing and cause no failure.
TEST_F(SkillDiscoveryTest, PluginSkillsArePrefixedOnceWithTheirPluginID) {
  Skill("plugins/p1/skills/deploy", "deploy");
  Skill("plugins/p1/skills/already", "p1:already");
  Skill("plugins/p2/skills/lint", "lint");
  tree_.Write("plugins/p2/skills/readme.txt", "x");
  tree_.Write("plugins/loose-file", "x");
  tree_.Mkdir("plugins/p3");  // no skills folder
  // The blanks around the path and the slash at its end must be gone when the root is read back.
  SetPluginSkillRoot("  " + tree_.Path("plugins") + "/  ");
  EXPECT_EQ(PluginSkillRoot(), tree_.Path("plugins"));

  const auto entries = Discover(tree_.Path("cwd"));
  EXPECT_EQ(Keys(entries),
            Concat(kEmbedded, {"plugin:p1:p1:already", "plugin:p1:p1:deploy", "plugin:p2:p2:lint"}));
  // Index 5 is the second plugin skill: four embedded ones come first, then "already", which sorts
  // before "deploy".
  EXPECT_EQ(entries[5].Name, "p1:deploy");
  EXPECT_EQ(entries[5].Source, "plugin:p1");
  EXPECT_EQ(entries[5].SkillDir, tree_.Path("plugins/p1/skills/deploy"));
}

// Empty, blank and "." all read back as "." and count as no root, so the plugin lying on disk
// stays unseen. A root that does not exist gives no plugin skills either, and discovery still
// succeeds.
TEST_F(SkillDiscoveryTest, NoPluginRootMeansNoPluginSkills) {
  Skill("plugins/p1/skills/deploy", "deploy");
  for (const char* root : {"", "   ", "."}) {
    SetPluginSkillRoot(root);
    EXPECT_EQ(PluginSkillRoot(), ".") << "root " << root;
    EXPECT_EQ(Keys(Discover(tree_.Path("cwd"))), kEmbedded) << "root " << root;
  }
  SetPluginSkillRoot(tree_.Path("missing"));
  EXPECT_EQ(Keys(Discover(tree_.Path("cwd"))), kEmbedded);
}

// Calls the form that takes one plugin's folder and ID, so no plugin root needs setting. The ID is
// trimmed: " p " gives the prefix "p:" and the source "plugin:p", and an ID of blanks alone gives
// an empty list although the skill is there.
TEST(DiscoverPluginSkillEntriesTest, BlankPluginIDGivesNothing) {
  TempTree tree;
  tree.Write("p/skills/s/SKILL.md", "---\nname: s\n---\nx");
  EXPECT_TRUE(DiscoverPluginSkillEntries(tree.Path("p"), "  ").empty());
  const auto got = DiscoverPluginSkillEntries(tree.Path("p"), " p ");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "p:s");
  EXPECT_EQ(got[0].Source, "plugin:p");
}

// Either flag is enough to keep a skill out of the options: "auto-only" fails on the model flag
// and "hidden" on the user flag. The plugin skill shows its source as label because no translated
// label exists for it.
TEST_F(SkillDiscoveryTest, OptionsLeaveOutSkillsTheUserMayNotPick) {
  Skill("ws/.velmar/skills/auto-only", "auto-only", "disable-model-invocation: true\n");
  Skill("ws/.velmar/skills/hidden", "hidden", "user-invocable: false\n");
  Skill("ws/.velmar/skills/open", "open");
  Skill("plugins/p1/skills/deploy", "deploy");
  SetPluginSkillRoot(tree_.Path("plugins"));

  auto options = DiscoverSkills(tree_.Path("ws"), Env());
  ASSERT_TRUE(options) << options.error().Text();
  List got;
  for (const SkillOption& o : *options) got.push_back(o.Name + "|" + o.SourceLabel);
  EXPECT_EQ(got, (List{"open|项目", "agent-browser|系统", "find-skills|系统", "frontend-design|系统",
                       "pptx-craft|系统", "p1:deploy|plugin:p1"}));
  EXPECT_EQ(options->front().Description, "open 的说明");
}

TEST_F(SkillDiscoveryTest, EmptyWorkspaceMeansTheWorkingFolder) {
  Skill("cwd/.velmar/skills/here", "here");
  EXPECT_EQ(Keys(Discover("")), Concat({"project:here"}, kEmbedded));
  // No folder "sub" is created, so this passes only if ".." is resolved in the text of the path.
  EXPECT_EQ(Keys(Discover("sub/..")), Concat({"project:here"}, kEmbedded));
}

// An absolute workspace needs no working folder, so losing it and the home folder costs only the
// roots built from them. A relative or empty workspace cannot be made absolute without it, and
// both discovery functions then fail.
TEST_F(SkillDiscoveryTest, UnknownHomeAndWorkingFolderRemoveOnlyTheirRoots) {
  Skill("home/.velmar/skills/mine", "mine");
  home_.clear();
  cwd_.clear();
  EXPECT_EQ(Keys(Discover(tree_.Path("ws"))), kEmbedded);

  auto relative = DiscoverSkillEntries("ws", Env());
  EXPECT_FALSE(relative);
  EXPECT_FALSE(DiscoverSkills("", Env()));
}

// The path is cleaned before climbing: "/a/b/../c/" becomes "/a/c", so "/a/b" is not among its
// ancestors. The root "/" ends the list and appears once.
TEST(SkillRootsTest, AncestorDirsEndAtTheRoot) {
  EXPECT_EQ(AncestorDirs("/a/b/c"), (List{"/a/b/c", "/a/b", "/a", "/"}));
  EXPECT_EQ(AncestorDirs("/a/b/../c/"), (List{"/a/c", "/a", "/"}));
  EXPECT_EQ(AncestorDirs("/"), List{"/"});
}

// A project root must be a real folder, so the plain file under y is left out. The user's root is
// listed even though "nohome" does not exist; the scan passes over it later. The environment sets
// just two of its functions, so the others must be optional.
TEST(SkillRootsTest, SkillSourcesInOrder) {
  TempTree tree;
  tree.Mkdir("w/x/.velmar/skills");
  tree.Mkdir("w/.velmar/skills");
  tree.Write("w/x/y/.velmar/skills", "a file, not a folder");
  tree.Mkdir("cwd/bundled_skills");
  const SkillEnvironment env{
      .HomeDir = [&] { return std::optional<std::string>(tree.Path("nohome")); },
      .WorkingDir = [&] { return std::optional<std::string>(tree.Path("cwd")); },
  };
  EXPECT_EQ(SkillSources(tree.Path("w/x/y"), env),
            (std::vector<ResourceSource>{{"project", tree.Path("w/x/.velmar/skills")},
                                         {"project", tree.Path("w/.velmar/skills")},
                                         {"user", tree.Path("nohome/.velmar/skills")},
                                         {"builtin", tree.Path("cwd/bundled_skills")}}));
}

// A blank is not trimmed but taken as a folder name, which gives "/work/here/ ". Doubled slashes,
// "." and a slash at the end disappear, and "../x" climbs out of the working folder.
TEST(ResolveWorkspaceTest, Table) {
  const SkillEnvironment env{.WorkingDir = [] { return std::optional<std::string>("/work/here"); }};
  const std::pair<const char*, const char*> cases[] = {
      {"", "/work/here"},  {".", "/work/here"},          {"a/b", "/work/here/a/b"},
      {"../x", "/work/x"}, {"/abs//p/./q/", "/abs/p/q"}, {" ", "/work/here/ "},
  };
  for (const auto& [in, want] : cases) {
    auto got = ResolveWorkspace(in, env);
    ASSERT_TRUE(got) << in;
    EXPECT_EQ(*got, want) << in;
  }
  // An absolute path resolves even with an environment that has no functions set; a relative one
  // has nothing to stand on and fails.
  EXPECT_TRUE(ResolveWorkspace("/abs", SkillEnvironment{}));
  EXPECT_FALSE(ResolveWorkspace("rel", SkillEnvironment{}));
}

}  // namespace
}  // namespace velmar::resources
