/*
 * Checks the listing through skillListingFromEntries alone, with entries built in memory, so no
 * test touches the disk. The cases cover the total byte budget, the filter by flags and grants,
 * and the cutting of long texts. Expected values are whole listings or line counts, which also
 * pins the header, the order and the separators.
 */
#include "internal/runtime/skill_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/text.h"

namespace velmar::runtime {
namespace {

resources::SkillEntry Skill(std::string name, std::string description, std::string when = "") {
  return {.Name = std::move(name), .Description = std::move(description), .WhenToUse = std::move(when)};
}

domain::AgentConfig WithSkills(std::vector<std::string> skills) {
  domain::AgentConfig agent;
  agent.Toolbox.Skills = std::move(skills);
  return agent;
}

std::vector<std::string_view> Lines(std::string_view listing) {
  // The pieces are views into listing, which must outlive them. substr throws when listing is
  // shorter than the header, so check first that the header is there.
  return base::Split(listing.substr(kSkillListingHeader.size()), '\n');
}

TEST(SkillListingTest, FortyLinesOfAHundredBytesListThirtyEight) {
  std::vector<resources::SkillEntry> entries;
  for (int i = 0; i < 40; ++i) {
    // The leading zero keeps all names, and so all lines, the same length.
    std::string name = "skill-" + std::string(i < 10 ? "0" : "") + std::to_string(i);  // 8 bytes
    // "- " + name + ": " + description = 100 bytes
    entries.push_back(Skill(name, std::string(100 - 2 - name.size() - 2, 'd')));
  }
  const std::string listing = skillListingFromEntries(entries, WithSkills({"*"}));
  ASSERT_TRUE(listing.starts_with(kSkillListingHeader));
  const auto lines = Lines(listing);
  // 38 lines add up to 3800 bytes; a 39th would make 3900, past the budget of 3840.
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines.front().size(), 100u);
  EXPECT_TRUE(lines.back().starts_with("- skill-37: "));
}

TEST(SkillListingTest, WhichSkillsAreListed) {
  resources::SkillEntry hidden = Skill("hidden", "不给模型");
  hidden.DisableModelInvocation = true;
  resources::SkillEntry private_skill = Skill("private", "用户不可调用");
  private_skill.UserInvocable = false;
  const std::vector<resources::SkillEntry> entries = {Skill("review", "代码评审"), hidden, private_skill,
                                                      Skill("plain", ""), Skill(" ", "blank name")};
  // "*" grants neither the hidden nor the private skill, and the entry with a blank name is left
  // out as well. An empty description shows the name in its place.
  EXPECT_EQ(skillListingFromEntries(entries, WithSkills({"*"})),
            std::string(kSkillListingHeader) + "- review: 代码评审\n- plain: plain");
  // Blanks around a granted name do not matter, and naming "hidden" outright does not lift its
  // bar.
  EXPECT_EQ(skillListingFromEntries(entries, WithSkills({" plain ", "hidden"})),
            std::string(kSkillListingHeader) + "- plain: plain");
  EXPECT_EQ(skillListingFromEntries(entries, WithSkills({})), "");

  // The memory's skills reach every agent; barred from the model they stay unlisted.
  resources::SkillEntry memory = Skill("memory:deploy-flow", "发布流程");
  // This source is what makes the entry count as offered to every agent: it is listed below
  // although the agent is granted no skill.
  memory.Source = std::string(resources::kSkillSourceMemory);
  resources::SkillEntry memory_hidden = memory;
  memory_hidden.Name = "memory:hidden";
  memory_hidden.DisableModelInvocation = true;
  EXPECT_EQ(skillListingFromEntries({Skill("review", "代码评审"), memory, memory_hidden}, WithSkills({})),
            std::string(kSkillListingHeader) + "- memory:deploy-flow: 发布流程");
}

TEST(SkillListingTest, LongTextsAreCutWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    resources::SkillEntry entry;
    std::string want;
  };
  // "ab" and 84 three-byte characters: 254 bytes, whose characters start at 2, 5, 8, ...
  const std::string chinese = [] {
    std::string s = "ab";
    for (int i = 0; i < 84; ++i) s += "中";
    return s;
  }();
  // For the Chinese text the cut falls back to the last character start within the limit. Starts
  // lie at 2 + 3k: for 250 bytes that is 248 (k = 82), as the next character would end at 251; for
  // 100 bytes it is 98 (k = 32), as the next would end at 101. Only a cut description gets the
  // dots.
  const Case cases[] = {
      {"251-byte description: 250 bytes and ...", Skill("s", std::string(251, 'x')),
       "- s: " + std::string(250, 'x') + "..."},
      {"250-byte description whole", Skill("s", std::string(250, 'x')), "- s: " + std::string(250, 'x')},
      {"101-byte when-to-use: 100 bytes without mark", Skill("s", "d", std::string(101, 'w')),
       "- s: d — " + std::string(100, 'w')},
      {"a description cut inside a character goes back to its start", Skill("s", chinese),
       "- s: " + chinese.substr(0, 248) + "..."},
      {"a when-to-use cut likewise", Skill("s", "d", chinese), "- s: d — " + chinese.substr(0, 98)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skillListingFromEntries({c.entry}, WithSkills({"*"})), std::string(kSkillListingHeader) + c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace velmar::runtime
