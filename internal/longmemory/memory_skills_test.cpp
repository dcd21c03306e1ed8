// Memory skills and the staging folder's validation, on real folders.
#include "internal/longmemory/memory_skills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "internal/longmemory/bounded_text_file.h"
#include "internal/longmemory/phase2_validation.h"
#include "internal/longmemory/rollout_test_util.h"
#include "tests/support/temp_dir.h"

namespace velmar::longmemory {
namespace {
namespace fs = std::filesystem;

using testing::At;
using testing::SampleRollout;

// The three IDs differ in their last digits only, so they sort in the order aa, bb, cc; the
// expected source lists rely on that.
constexpr const char* kProjectRollout = "rollout-0000000000000000000000aa";  // /work/projects/shop, no human
constexpr const char* kHumanRollout = "rollout-0000000000000000000000bb";    // /work/projects/shop, human
constexpr const char* kOtherProjectRollout = "rollout-0000000000000000000000cc";

// Missing parent folders are created, so a case can write "scripts/run.sh" directly. Binary mode
// keeps zero bytes and carriage returns as given, and the temporary stream closes at the end of
// the statement, before the code under test reads the file.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Builds a SKILL.md that passes by default, so a case changes just the part it is about. extra
// lands inside the front matter, right before the closing "---", and must therefore end with a
// newline; sources becomes the single item of the YAML list.
std::string SkillMarkdown(const std::string& name, const std::string& extra = "",
                          const std::string& scope = "project",
                          const std::string& sources = kProjectRollout) {
  return "---\nname: " + name + "\ndescription: 发布前的检查流程\nmemory-scope: " + scope +
         "\nmemory-workspace: /work/projects/shop\nmemory-source-rollout-ids:\n  - " + sources + "\n" +
         extra + "---\n# 步骤\n1. 先跑测试\n";
}

// Each rollout stands for one citation rule: the plain one suits a project skill, the one with a
// human's message suits a boss preference, and the one with another workspace breaks a project
// skill that cites it.
std::map<std::string, Rollout> KnownRollouts() {
  const base::Time saved = At("2026-03-01T10:00:00Z");
  Rollout project = SampleRollout(kProjectRollout, "conv-1", saved);
  Rollout human = SampleRollout(kHumanRollout, "conv-2", saved);
  human.HasDirectHuman = true;
  human.DirectHumanMessageIDs = {"msg-2"};
  Rollout other = SampleRollout(kOtherProjectRollout, "conv-3", saved);
  other.WorkspacePath = "/work/projects/other";
  return {{project.ID, project}, {human.ID, human}, {other.ID, other}};
}

// GoogleTest builds a new fixture for each test, so each gets its own temporary folder. Skills()
// only names a path; nothing exists there until a test writes to it.
class MemorySkillsTest : public ::testing::Test {
 protected:
  fs::path Skills() const { return dir_.path() / "skills"; }
  testsupport::TempDir dir_;
};

// All cases share one skills folder and one load, so the test also shows that a refused skill does
// not stop the others from being read. Every case needs a folder name of its own, because results
// are looked up by it.
TEST_F(MemorySkillsTest, EachRuleSetsAnInvalidSkillAsideAndQuarantineDeletesIt) {
  struct Case {
    std::string name;
    std::string folder;
    std::function<void(const fs::path&)> make;  // fills the skill folder
    std::string reason;                         // "" when valid
  };
  // The text is captured by value because the returned function runs later, when the argument no
  // longer exists.
  auto skill_md = [](std::string text) {
    return [text](const fs::path& folder) { WriteText(folder / "SKILL.md", text); };
  };
  const std::vector<Case> cases = {
      {"valid", "deploy-flow", skill_md(SkillMarkdown("Deploy Flow")), ""},
      {"capital letter and underscore", "Deploy_Flow", skill_md(SkillMarkdown("deploy-flow")),
       "记忆 Skill 目录名无效: Deploy_Flow"},
      {"file in an unknown folder", "a",
       [](const fs::path& f) {
         // SKILL.md is valid here and in the other cases about files, so the extra file is the
         // only possible cause of a refusal.
         WriteText(f / "SKILL.md", SkillMarkdown("a"));
         WriteText(f / "other" / "x.md", "x");
       },
       "记忆 Skill 包含未知目录: other/x.md"},
      {"an empty unknown folder passes", "b",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("b"));
         // The same folder name as in the case before, but without a file in it, and the walk
         // looks at files only.
         fs::create_directories(f / "other");
       },
       ""},
      {"a file of exactly the limit passes", "c",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("c"));
         WriteText(f / "references" / "big.md", std::string(262144, 'a'));
       },
       ""},
      {"one byte over the limit", "d",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("d"));
         // 262145 is the first size over the limit of 262144; the case before sits exactly on it.
         WriteText(f / "references" / "big.md", std::string(262145, 'a'));
       },
       "记忆 Skill 文件过大: references/big.md"},
      {"five files of 250000 bytes", "e",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("e"));
         for (int i = 1; i <= 5; ++i)
           WriteText(f / "examples" / (std::to_string(i) + ".md"), std::string(250000, 'a'));
       },
       "记忆 Skill 目录超过大小限制: e"},
      {"a zero byte", "f",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("f"));
         // The explicit length is needed: built from the literal alone, the string would end at
         // the zero byte and hold just "a".
         WriteText(f / "templates" / "t.md", std::string("a\0b", 3));
       },
       "记忆 Skill 不允许二进制文件: templates/t.md"},
      {"an .exe script", "g",
       [](const fs::path& f) {
         // Model invocation is off, so the extension is the only rule this skill breaks.
         WriteText(f / "SKILL.md", SkillMarkdown("g", "disable-model-invocation: true\n"));
         WriteText(f / "scripts" / "x.exe", "x");
       },
       "记忆 Skill 脚本类型不允许: scripts/x.exe"},
      {"a script the model may invoke", "h",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("h", "disable-model-invocation: false\n"));
         WriteText(f / "scripts" / "run.sh", "echo hi\n");
       },
       "包含脚本的记忆 Skill h 必须禁止模型自动调用"},
      {"an upper-case .PY script with invocation off passes", "i",
       [](const fs::path& f) {
         // The counterpart of the two cases before: invocation is off and ".PY" is compared in
         // lower case, so both script rules are met.
         WriteText(f / "SKILL.md", SkillMarkdown("i", "disable-model-invocation: true\n"));
         WriteText(f / "scripts" / "A.PY", "print(1)\n");
       },
       ""},
      {"scope Project", "j", skill_md(SkillMarkdown("j", "", "Project")), "记忆 Skill j scope 无效"},
      {"boss preference without the chairman's words", "k",
       skill_md(SkillMarkdown("k", "", "boss_preference", kProjectRollout)),
       "跨项目记忆 Skill k 缺少真人来源"},
      {"boss preference with them passes", "l",
       skill_md(SkillMarkdown("l", "", "boss_preference", kHumanRollout)), ""},
      {"project skill citing another workspace", "m",
       skill_md(SkillMarkdown("m", "", "project", kOtherProjectRollout)), "记忆 Skill m 引用了其他项目来源"},
      {"unknown rollout", "n", skill_md(SkillMarkdown("n", "", "project", "rollout-unknown")),
       "记忆 Skill n 引用了未知 rollout rollout-unknown"},
      {"front matter not closed", "o", skill_md("---\nname: o\ndescription: x\n"),
       "记忆 Skill o frontmatter 无效: YAML frontmatter 未闭合"},
      {"no front matter", "p", skill_md("# p\n"), "记忆 Skill p frontmatter 无效: 缺少 YAML frontmatter"},
      {"name of another folder", "q", skill_md(SkillMarkdown("other")),
       "记忆 Skill q 的 name 必须与目录一致"},
      {"no SKILL.md", "r", [](const fs::path& f) { WriteText(f / "notes.md", "x"); }, ""},
      {"a link inside", "s",
       [](const fs::path& f) {
         WriteText(f / "SKILL.md", SkillMarkdown("s"));
         // The link sits at the top level, where an ordinary file would be allowed, so the refusal
         // is due to its being a link.
         fs::create_symlink("/etc/hostname", f / "references-link");
       },
       ""},
  };
  for (const Case& c : cases) c.make(Skills() / c.folder);
  // The name is a valid safe name, so this entry fails solely because it is not a folder.
  WriteText(Skills() / "plain-file", "not a folder");

  auto load = loadMemorySkills(Skills().string(), KnownRollouts(), true);
  ASSERT_TRUE(load) << load.error().Text();
  std::map<std::string, std::string> reasons;
  for (const auto& warning : load->Warnings) reasons[warning.Name] = warning.Reason;
  std::vector<std::string> valid;
  for (const auto& skill : load->Skills) valid.push_back(skill.Name);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "r" and "s" have an empty reason in the table, since their texts depend on the temporary
    // path or the system's error. They must be handled before the branch that takes an empty
    // reason to mean valid.
    if (c.folder == "r") {
      ASSERT_TRUE(reasons.contains("r"));
      EXPECT_TRUE(reasons["r"].starts_with("记忆 Skill r 缺少有效 SKILL.md: lstat ")) << reasons["r"];
    } else if (c.folder == "s") {
      EXPECT_EQ(reasons["s"], "记忆 Skill 不允许符号链接: " + (Skills() / "s" / "references-link").string());
    } else if (c.reason.empty()) {
      EXPECT_FALSE(reasons.contains(c.folder)) << reasons[c.folder];
      EXPECT_NE(std::ranges::find(valid, c.folder), valid.end());
    } else {
      // operator[] gives "" for a folder without a warning, so a skill that was wrongly accepted
      // shows up as a mismatch here.
      EXPECT_EQ(reasons[c.folder], c.reason);
    }
    // Quarantine leaves exactly the valid skills.
    EXPECT_EQ(fs::exists(Skills() / c.folder), std::ranges::find(valid, c.folder) != valid.end());
  }
  EXPECT_EQ(reasons["plain-file"], "记忆 Skill 目录名无效: plain-file");
  EXPECT_FALSE(fs::exists(Skills() / "plain-file"));
  // The full list is compared in order, which also proves that the skills come back sorted
  // although the cases were written in another order.
  EXPECT_EQ(valid, (std::vector<std::string>{"b", "c", "deploy-flow", "i", "l"}));
}

// The values are quoted in the YAML so that their outer blanks reach the validator. The source
// list holds a padded ID, a blank and a duplicate, out of order; two IDs remain, sorted.
// "user-invocable" is left out to show its default of true, and the unknown key does no harm.
TEST_F(MemorySkillsTest, AValidSkillCarriesItsFrontMatter) {
  WriteText(Skills() / "deploy-flow" / "SKILL.md",
            "---\nname: deploy-flow\ndescription: \"  发布流程  \"\nmemory-scope: project\n"
            "memory-workspace: \" /work/projects/shop \"\nmemory-source-rollout-ids: [\" " +
                std::string(kHumanRollout) + "\", \"" + kProjectRollout + "\", \"\", \"" + kProjectRollout +
                "\"]\nunknown-key: 1\n---\nbody\n");
  auto load = loadMemorySkills(Skills().string(), KnownRollouts(), false);
  ASSERT_TRUE(load) << load.error().Text();
  ASSERT_EQ(load->Skills.size(), 1u);
  EXPECT_EQ(load->Skills[0], (MemorySkill{.Name = "deploy-flow",
                                          .Description = "发布流程",
                                          .Scope = "project",
                                          .WorkspacePath = "/work/projects/shop",
                                          .SourceRolloutIDs = {kProjectRollout, kHumanRollout},
                                          .UserInvocable = true,
                                          .DisableModelInvocation = false,
                                          .Directory = (Skills() / "deploy-flow").string()}));
  EXPECT_TRUE(load->Warnings.empty());
}

// The capital letter in "Bad" makes the entry invalid, yet the folder must survive with quarantine
// off. The missing folder is loaded with quarantine on, which then has nothing to delete.
TEST_F(MemorySkillsTest, WithoutQuarantineAnInvalidSkillStaysAndAMissingFolderHoldsNone) {
  WriteText(Skills() / "Bad" / "SKILL.md", SkillMarkdown("bad"));
  auto load = loadMemorySkills(Skills().string(), KnownRollouts(), false);
  ASSERT_TRUE(load);
  ASSERT_EQ(load->Warnings.size(), 1u);
  EXPECT_TRUE(fs::exists(Skills() / "Bad"));

  auto none = loadMemorySkills((dir_.path() / "missing").string(), KnownRollouts(), true);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Skills.empty());
  EXPECT_TRUE(none->Warnings.empty());
}

TEST_F(MemorySkillsTest, TheBoundedReaderRefusesFoldersLargeFilesAndBinaryText) {
  const fs::path text = dir_.path() / "a.md";
  WriteText(text, "hello");
  const fs::path binary = dir_.path() / "b.md";
  WriteText(binary, std::string("a\0", 2));
  // The limit is inclusive: "hello" has five bytes, so it passes with 5 and fails with 4.
  EXPECT_EQ(readBoundedTextFile(text.string(), 5).value_or("?"), "hello");
  EXPECT_EQ(readBoundedTextFile(text.string(), 4).error().Text(), "长期记忆文件无效或过大: " + text.string());
  EXPECT_EQ(readBoundedTextFile(dir_.path().string(), 100).error().Text(),
            "长期记忆文件无效或过大: " + dir_.path().string());
  EXPECT_EQ(readBoundedTextFile(binary.string(), 100).error().Text(),
            "长期记忆文件不是文本: " + binary.string());
}

TEST_F(MemorySkillsTest, StagingValidation) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string error;  // "" when valid
  };
  // Writes an acceptable MEMORY.md beside the given summary, so these cases turn on the first line
  // of the summary alone.
  auto summary = [](std::string text) {
    return [text](const fs::path& s) {
      WriteText(s / "MEMORY.md", "# Velmar Long-term Memory\n");
      WriteText(s / "memory_summary.md", text);
    };
  };
  const std::vector<Case> cases = {
      {"v1", summary("v1\n\n## User Profile\n"), ""},
      {"v1 with a carriage return", summary("v1\r\nrest"), ""},
      {"only v1", summary("v1"), ""},
      {"V1", summary("V1\n"), "memory_summary.md 第一行必须是 v1"},
      {"a blank first line", summary("\nv1\n"), "memory_summary.md 第一行必须是 v1"},
      {"MEMORY.md a folder",
       [](const fs::path& s) {
         fs::create_directories(s / "MEMORY.md");
         WriteText(s / "memory_summary.md", "v1\n");
       },
       "长期记忆文件不是普通文件: "},
      {"no summary", [](const fs::path& s) { WriteText(s / "MEMORY.md", "x"); },
       "读取长期记忆摘要失败: open "},
      {"no handbook", [](const fs::path& s) { WriteText(s / "memory_summary.md", "v1\n"); },
       "读取长期记忆文件失败: lstat "},
      {"one link",
       [](const fs::path& s) {
         WriteText(s / "MEMORY.md", "x");
         WriteText(s / "memory_summary.md", "v1\n");
         // This case must stay last in the table, because the checks after the loop find its
         // folder through cases.size() - 1.
         fs::create_directories(s / "skills" / "a");
         fs::create_symlink("/etc", s / "skills" / "a" / "etc");
       },
       "长期记忆工作区移除了 1 个符号链接"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const fs::path staging = dir_.path() / ("staging-" + std::to_string(i));
    fs::create_directories(staging);
    cases[i].make(staging);
    base::Status valid = validatePhase2Workspace(staging.string());
    if (cases[i].error.empty()) {
      EXPECT_TRUE(valid) << valid.error().Text();
    } else {
      ASSERT_FALSE(valid);
      // Only the start of the message is compared; paths and system errors that follow it vary
      // from run to run.
      EXPECT_TRUE(valid.error().Text().starts_with(cases[i].error)) << valid.error().Text();
    }
  }
  // The link stays removed: the next check of the same folder passes.
  const fs::path linked = dir_.path() / ("staging-" + std::to_string(cases.size() - 1));
  // symlink_status looks at the link itself. A plain exists(path) would follow it to its target
  // and so could not tell whether the link is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(linked / "skills" / "a" / "etc")));
  // This passes although "skills/a" holds no SKILL.md: the staging check does not refuse such a
  // folder.
  EXPECT_TRUE(validatePhase2Workspace(linked.string()));
}

}  // namespace
}  // namespace velmar::longmemory
