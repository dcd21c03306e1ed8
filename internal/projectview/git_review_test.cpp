/*
 * Checks the text helpers behind the git review and the messages chosen for failed pushes and
 * commits, all without running git or touching a disk. Each test feeds literal text to one pure
 * function and compares the whole result, mostly from tables of input and wanted output. Because
 * the functions keep no state, the tests depend on no order and need no fixture.
 */
#include "internal/projectview/git_review.h"

#include <gtest/gtest.h>

#include "internal/projectview/git_user_errors.h"

namespace velmar::projectview {
namespace {

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
  return text;
}

TEST(TrimGitDiff, CutsAfterSixHundredLines) {
  EXPECT_EQ(trimGitDiff(Lines(600)), Lines(600));
  EXPECT_EQ(trimGitDiff(Lines(601)), Lines(600) + "\n... (diff preview truncated)");
  EXPECT_EQ(trimGitDiff(Lines(600) + "\n"), Lines(600) + "\n... (diff preview truncated)")
      << "a final line break makes a 601st, empty part";
  EXPECT_EQ(trimGitDiff(""), "");
}

TEST(GitReviewID, KeepsLettersAndDigitsOnly) {
  // "a文b" gives a single dash although 文 has three bytes, so characters are replaced, not bytes.
  // "\xFF" and "a" are separate literals because a hex escape would otherwise take the a as a
  // further digit.
  const std::pair<const char*, const char*> cases[] = {
      {"src/App.tsx", "src-app-tsx"}, {"Über/Datei.md", "ber-datei-md"}, {"a//b", "a--b"},
      {"--x--", "x"},                 {"文件", ""},                         {"0a1b2c3-README.md", "0a1b2c3-readme-md"},
      {"a文b", "a-b"},               {"\xFF" "a", "a"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(gitReviewID(text), want) << text;
}

TEST(ParseGitNameStatus, TakesTheLastPathAndUnquotesIt) {
  // The blank line, the line without a tab and the line holding just a tab are dropped, which
  // leaves four entries. The blanks around " gone.txt " are trimmed as well.
  const auto entries = parseGitNameStatus(
      "M\tsrc/a.txt\nR100\told.txt\tnew.txt\n\nbroken-line\nA\t\"\\303\\234ber/Datei.md\"\n\t\nD\t gone.txt \n");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Status, "M");
  EXPECT_EQ(entries[0].Path, "src/a.txt");
  EXPECT_EQ(entries[1].Status, "R100");
  EXPECT_EQ(entries[1].Path, "new.txt");
  EXPECT_EQ(entries[2].Path, "Über/Datei.md");
  EXPECT_EQ(entries[3].Path, "gone.txt");
}

TEST(UnquoteGitPath, DecodesGitsCEscapes) {
  EXPECT_EQ(unquoteGitPath("plain name.txt"), "plain name.txt");
  EXPECT_EQ(unquoteGitPath("\"\\303\\234ber.md\""), "Über.md");
  EXPECT_EQ(unquoteGitPath("\"tab\\there \\\"q\\\" back\\\\slash\\n\""), "tab\there \"q\" back\\slash\n");
  // The outer quotes go first, so the last backslash has nothing left to escape and is kept.
  EXPECT_EQ(unquoteGitPath("\"unfinished\\\""), "unfinished\\");
  // One quote cannot be both the opening and the closing one, so the text stays as it is.
  EXPECT_EQ(unquoteGitPath("\""), "\"");
}

TEST(GitUserErrors, TheFirstMatchingRuleDecides) {
  const std::pair<const char*, const char*> push[] = {
      {"fatal: Authentication failed for 'https://x/'", "推送认证失败，请先登录远程代码托管服务"},
      {"fatal: could not read Username for 'https://x': No such device", "推送认证失败，请先登录远程代码托管服务"},
      {"git@x: Permission denied (publickey).", "推送认证失败，请先登录远程代码托管服务"},
      {" ! [rejected] main -> main (fetch first)", "远程分支包含更新，请先拉取并处理差异后再推送"},
      {" ! [rejected] main -> main (non-fast-forward)", "远程分支包含更新，请先拉取并处理差异后再推送"},
      {"fatal: unable to access 'http://127.0.0.1:1/x.git/': Failed to connect", "暂时无法连接远程仓库，请检查网络后重试"},
      {"ssh: Could not resolve host: nowhere", "暂时无法连接远程仓库，请检查网络后重试"},
      {"ERROR: Repository not found.", "远程仓库不存在，或当前账号没有访问权限"},
      {"something else", "推送失败，请检查远程仓库和分支权限"},
      // Both phrases: the earlier rule wins.
      {"Repository not found ... Authentication failed", "推送认证失败，请先登录远程代码托管服务"},
  };
  // The samples keep git's capitals, as in "Authentication failed", while the rules' phrases are
  // lower case, so the table also shows that case does not matter.
  for (const auto& [output, want] : push) EXPECT_EQ(gitPushUserError(output).Text(), want) << output;

  const std::pair<const char*, const char*> commit[] = {
      {"Author identity unknown\n*** Please tell me who you are.", "提交失败，请先在 Git 中配置提交者姓名和邮箱"},
      {"fatal: unable to auto-detect email address", "提交失败，请先在 Git 中配置提交者姓名和邮箱"},
      {"On branch main\nnothing to commit, working tree clean", "当前没有需要提交的修改"},
      {"", "提交未完成，请检查 Git 配置或提交钩子"},
  };
  for (const auto& [output, want] : commit) EXPECT_EQ(gitCommitUserError(output).Text(), want) << output;
}

}  // namespace
}  // namespace velmar::projectview
