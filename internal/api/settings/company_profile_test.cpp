/*
 * Checks the company section's rules with plain values, without a store or a server. The
 * preparation tests post untidy input and look at the cleaned result or the refusal. The
 * replacement test uses a prepared section as the stored one, then changes one owner field at a
 * time against it.
 */
#include "internal/api/settings/company_profile.h"

#include <gtest/gtest.h>

namespace velmar::api::settings {
namespace {

// Fills in just the two names, the fields that decide between a refusal, a locked owner and an
// unlocked one.
domain::CompanySettings Named(std::string company, std::string owner) {
  domain::CompanySettings settings;
  settings.Name = std::move(company);
  settings.Owner.Name = std::move(owner);
  return settings;
}

TEST(PrepareCompanySaveTest, CleansTheSaveAndLocksANamedOwner) {
  domain::CompanySettings body = Named(" 星河 ", " 王总 ");
  body.DecorationTheme = " modern ";
  body.Owner.Title = "  ";
  body.Owner.Appearance = " chairman-02 ";
  body.Assistant.Title = "秘书";
  // This value is expected to fall back to "assistant-01", while the padded "chairman-02" above is
  // expected to survive trimming.
  body.Assistant.Appearance = "assistant-09";
  body.Assistant.ModelName = " local/chat ";
  body.LongMemory.ExtractModelName = " x/y ";
  auto got = prepareCompanySave(body);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Name, "星河");
  EXPECT_EQ(got->DecorationTheme, " modern ") << "the scene choices are taken as sent";
  EXPECT_EQ(got->Owner.Name, "王总");
  EXPECT_EQ(got->Owner.Title, "董事长");
  EXPECT_EQ(got->Owner.Appearance, "chairman-02");
  EXPECT_TRUE(got->Owner.Locked);
  EXPECT_EQ(got->Assistant.Title, "董事长助理");
  EXPECT_EQ(got->Assistant.Appearance, "assistant-01");
  EXPECT_EQ(got->Assistant.ModelName, "local/chat");
  EXPECT_EQ(got->LongMemory.ExtractModelName, "x/y");

  const struct {
    std::string sent;
    std::string stored;
  } efforts[] = {{" high ", "high"}, {"medium", "medium"}, {"low", "low"}, {"HIGH", ""}, {"max", ""}, {"", ""}};
  // prepareCompanySave takes its argument by value, so body stays as posted and can be reused with
  // just the effort changed.
  for (const auto& e : efforts) {
    body.Assistant.ReasoningEffort = e.sent;
    EXPECT_EQ(prepareCompanySave(body)->Assistant.ReasoningEffort, e.stored) << e.sent;
  }
}

TEST(PrepareCompanySaveTest, AnOwnerNeedsACompanyName) {
  // The company name is a single space, so this also covers trimming before the emptiness check.
  auto refused = prepareCompanySave(Named(" ", "王总"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), kErrCompanyNameFirst));
  auto unnamed = prepareCompanySave(Named("", ""));
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->Owner.Locked);
}

TEST(ReplaceCompanySectionTest, ALockedOwnerStaysAsItWas) {
  domain::Settings current;
  current.Company = *prepareCompanySave(Named("星河", "王总"));
  current.Company.Owner.Description = "喜欢早起";

  domain::CompanySettings same = current.Company;
  same.Owner.Name = " 王总 ";
  same.Owner.Description = "喜欢早起  ";
  // The cleared flag shows that the comparison ignores it and that the stored flag keeps the rule
  // in force.
  same.Owner.Locked = false;
  same.DecorationTheme = "modern";
  auto replaced = replaceCompanySection(current, same);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->Company.DecorationTheme, "modern");

  // The unary plus turns each lambda into a plain function pointer. Without it the four closures
  // have different types and the braced list does not compile.
  for (auto change : {+[](domain::OwnerProfile& o) { o.Name = "李总"; },
                      +[](domain::OwnerProfile& o) { o.Title = "总裁"; },
                      +[](domain::OwnerProfile& o) { o.Description = "喜欢熬夜"; },
                      +[](domain::OwnerProfile& o) { o.Appearance = "chairman-03"; }}) {
    domain::CompanySettings changed = current.Company;
    change(changed.Owner);
    auto refused = replaceCompanySection(current, changed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Text(), "董事长档案已锁定，不能修改");
  }

  // Preparing a named owner locked it, so the flag is cleared by hand to reach the unlocked case.
  current.Company.Owner.Locked = false;
  domain::CompanySettings renamed = current.Company;
  renamed.Owner.Name = "李总";
  EXPECT_TRUE(replaceCompanySection(current, renamed)) << "an unlocked owner may change";
}

}  // namespace
}  // namespace velmar::api::settings
