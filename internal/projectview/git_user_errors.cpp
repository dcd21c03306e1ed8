/*
 * Turns git's output into one message by searching it for known phrases. Each public function
 * hands its own ordered rules and a general message to FirstMatch, which lower-cases the output
 * once and returns at the first hit. Git's text itself does not enter the returned error.
 */
#include "internal/projectview/git_user_errors.h"

#include <initializer_list>
#include <string>

#include "internal/base/text.h"

namespace velmar::projectview {
namespace {

// What git refused is the repository's state (its configuration, its remote), not the request.
constexpr base::ErrorKind kGitRefused = base::ErrorKind::kFailedPrecondition;

// One phrase is enough for a match. Phrases must be written in lower case, since the output alone
// is lowered. The list does not own its elements, so a Rule serves within the call it is written
// for.
struct Rule {
  std::initializer_list<std::string_view> phrases;
  const char* message;
};

base::Error FirstMatch(std::string_view output, std::initializer_list<Rule> rules, const char* otherwise) {
  const std::string lower = base::ToLowerASCII(output);
  for (const Rule& rule : rules) {
    for (std::string_view phrase : rule.phrases) {
      if (lower.find(phrase) != std::string::npos) return base::Error::New(rule.message, kGitRefused);
    }
  }
  return base::Error::New(otherwise, kGitRefused);
}

}  // namespace

base::Error gitPushUserError(std::string_view output) {
  // Order matters: "Repository not found ... Authentication failed" fits two rules, and the
  // earlier one asks the user to log in.
  return FirstMatch(output,
                    {
                        {{"authentication failed", "permission denied", "could not read username"},
                         "推送认证失败，请先登录远程代码托管服务"},
                        {{"non-fast-forward", "fetch first"}, "远程分支包含更新，请先拉取并处理差异后再推送"},
                        {{"could not resolve host", "unable to access"}, "暂时无法连接远程仓库，请检查网络后重试"},
                        {{"repository not found"}, "远程仓库不存在，或当前账号没有访问权限"},
                    },
                    "推送失败，请检查远程仓库和分支权限");
}

base::Error gitCommitUserError(std::string_view output) {
  return FirstMatch(output,
                    {
                        {{"author identity unknown", "unable to auto-detect email"},
                         "提交失败，请先在 Git 中配置提交者姓名和邮箱"},
                        {{"nothing to commit"}, "当前没有需要提交的修改"},
                    },
                    "提交未完成，请检查 Git 配置或提交钩子");
}

}  // namespace velmar::projectview
