// The project view's git endpoints: the workspace's git state (GET /api/project-status), one
// commit's changes (GET /api/project-git/commit), and the actions switch, commit and push (POST
// /api/project-git/...), each answering with the fresh state. git's own output never reaches the
// client, only the fixed messages below.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/projectview/git_review.h"
#include "internal/projectview/git_runner.h"
#include "internal/projectview/git_user_errors.h"
#include "internal/projectview/project_paths.h"
#include "internal/projectview/routes.h"

namespace velmar::projectview {

using enum base::ErrorKind;

constexpr auto JsonFields(std::type_identity<ProjectGitChange>) {
  using R = ProjectGitChange;
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &R::ID),
                    JsonField("source", &R::Source),
                    JsonField("commitHash", &R::CommitHash, kEmpty),
                    JsonField("commitTitle", &R::CommitTitle, kEmpty),
                    JsonField("path", &R::Path),
                    JsonField("summary", &R::Summary),
                    JsonField("changeType", &R::ChangeType),
                    JsonField("diff", &R::Diff)};
}

constexpr auto JsonFields(std::type_identity<ProjectGitCommit>) {
  using R = ProjectGitCommit;
  using base::JsonField;
  return std::tuple{JsonField("hash", &R::Hash),           JsonField("shortHash", &R::ShortHash),
                    JsonField("title", &R::Title),         JsonField("authoredAt", &R::AuthoredAt),
                    JsonField("changes", &R::Changes),     JsonField("changesLoaded", &R::ChangesLoaded)};
}

constexpr auto JsonFields(std::type_identity<ProjectGitState>) {
  using R = ProjectGitState;
  using base::JsonField;
  return std::tuple{JsonField("available", &R::Available),
                    JsonField("branch", &R::Branch),
                    JsonField("branches", &R::Branches),
                    JsonField("remote", &R::Remote),
                    JsonField("upstream", &R::Upstream),
                    JsonField("ahead", &R::Ahead),
                    JsonField("behind", &R::Behind),
                    JsonField("head", &R::Head),
                    JsonField("dirtyFiles", &R::DirtyFiles),
                    JsonField("uncommittedChanges", &R::UncommittedChanges),
                    JsonField("commits", &R::Commits)};
}

namespace {

constexpr size_t kCommitMessageLimit = 200;  // characters, not bytes

struct ProjectGitSwitchRequest {
  std::string WorkspacePath;
  std::string Branch;
};
struct ProjectGitCommitRequest {
  std::string WorkspacePath;
  std::string Message;
};
struct ProjectGitWorkspaceRequest {
  std::string WorkspacePath;
};

constexpr auto JsonFields(std::type_identity<ProjectGitSwitchRequest>) {
  using R = ProjectGitSwitchRequest;
  return std::tuple{base::JsonField("workspace_path", &R::WorkspacePath), base::JsonField("branch", &R::Branch)};
}
constexpr auto JsonFields(std::type_identity<ProjectGitCommitRequest>) {
  using R = ProjectGitCommitRequest;
  return std::tuple{base::JsonField("workspace_path", &R::WorkspacePath), base::JsonField("message", &R::Message)};
}
constexpr auto JsonFields(std::type_identity<ProjectGitWorkspaceRequest>) {
  return std::tuple{base::JsonField("workspace_path", &ProjectGitWorkspaceRequest::WorkspacePath)};
}

// The state as JSON: a folder git cannot read says only that.
base::Json gitStateJson(const ProjectGitState& state) {
  if (!state.Available) return base::Json{{"available", false}};
  return base::ToJson(state);
}

void writeGitState(httpserver::ResponseWriter& w, const ProjectGitState& state) {
  base::Json answer = base::Json::object();
  answer["git"] = gitStateJson(state);
  api::writeJSON(w, 200, answer);
}

// A request the repository's state or the request itself does not allow, told in the chairman's words.
void refuse(httpserver::ResponseWriter& w, base::ErrorKind kind, const char* message) {
  api::writeError(w, base::Error::New(message, kind));
}

// Reads the body into target; on failure answers 400 with message and returns false. A body
// refused for its content type keeps that refusal's own answer.
template <class T>
bool readGitRequest(httpserver::Request& r, httpserver::ResponseWriter& w, T& target, const char* message) {
  const base::Status read = api::readJSON(r, target);
  if (read) return true;
  if (base::Is(read.error(), api::kErrBodyNotJSON)) {
    api::writeError(w, read.error());
  } else {
    refuse(w, kInvalidArgument, message);
  }
  return false;
}

// The body and the workspace folder it names, or an answer of 400 (unreadable: the text for a body
// that cannot be read).
template <class T>
std::optional<std::string> readGitActionRequest(httpserver::Request& r, httpserver::ResponseWriter& w, T& req,
                                                const char* unreadable) {
  if (!readGitRequest(r, w, req, unreadable)) return std::nullopt;
  auto workspace = cleanWorkspacePath(req.WorkspacePath);
  if (!workspace) {
    refuse(w, kInvalidArgument, "当前项目目录不可用");
    return std::nullopt;
  }
  return std::move(*workspace);
}

bool IsCommitHash(std::string_view hash) {
  return hash.size() >= 7 && hash.size() <= 40 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The last element of a clean absolute path ("/" for the root).
std::string BaseName(const std::string& path) {
  if (path == "/") return path;
  return path.substr(path.rfind('/') + 1);
}

// The paths (from the workspace) of the nested repositories that the index holds and that are
// there with their own .git.
base::Result<std::vector<std::string>> CheckedOutGitLinks(const base::Context& ctx, const std::string& workspace) {
  VELMAR_ASSIGN_OR_RETURN(const std::string listed, runGit(ctx, workspace, {"ls-files", "--stage", "-z", "--", ":/"}));
  std::vector<std::string> links;
  for (std::string_view entry : base::Split(listed, '\0')) {
    const size_t tab = entry.find('\t');
    if (!entry.starts_with("160000 ") || tab == std::string_view::npos) continue;
    std::string path(entry.substr(tab + 1));
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(workspace) / path / ".git", ec)) links.push_back(std::move(path));
  }
  return links;
}

// Stages every change of the whole repository, as "git add -A" does, but without looking into a
// nested repository's working tree (which "git add" always does, running "git status" there with
// that repository's filters): a nested repository is staged at the commit it has checked out.
bool StageEverything(const base::Context& ctx, const base::Clock& clock, const std::string& workspace,
                     std::chrono::milliseconds timeout) {
  auto links = CheckedOutGitLinks(ctx, workspace);
  if (!links) return false;
  std::vector<std::string> add = {"add", "-A", "--", ":/"};
  for (const std::string& link : *links) add.push_back(":(exclude,literal)" + link);
  if (runGitAction(ctx, clock, workspace, timeout, add).Error) return false;
  if (links->empty()) return true;
  std::vector<std::string> update = {"update-index", "--add", "--remove", "--"};
  update.insert(update.end(), links->begin(), links->end());
  return !runGitAction(ctx, clock, workspace, timeout, update).Error;
}

}  // namespace

void ProjectViewRoutes::handleProjectStatus(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto workspace = cleanWorkspacePath(r.Query("workspace_path"));
  if (!workspace) return api::writeError(w, workspace.error());
  base::Json answer = base::Json::object();
  answer["workspace"] = base::Json{{"path", *workspace}, {"name", BaseName(*workspace)}};
  answer["git"] = gitStateJson(readGitStatus(r.Context(), *workspace));
  api::writeJSON(w, 200, answer);
}

void ProjectViewRoutes::handleGitCommitDetails(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto workspace = cleanWorkspacePath(r.Query("workspace_path"));
  if (!workspace) return refuse(w, kInvalidArgument, "当前项目目录不可用");
  const std::string hash(base::TrimSpace(r.Query("hash")));
  if (!IsCommitHash(hash)) return refuse(w, kInvalidArgument, "提交标识无效，请刷新后重试");
  auto commit = readGitCommitDetails(r.Context(), *workspace, hash);
  if (!commit) return refuse(w, kNotFound, "找不到这个提交，请刷新后重试");
  base::Json answer = base::Json::object();
  answer["commit"] = base::ToJson(*commit);
  api::writeJSON(w, 200, answer);
}

void ProjectViewRoutes::handleGitSwitch(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ProjectGitSwitchRequest req;
  const std::optional<std::string> workspace = readGitActionRequest(r, w, req, "请选择要切换的分支");
  if (!workspace) return;
  const base::Context& ctx = r.Context();
  const std::string branch(base::TrimSpace(req.Branch));
  // A ref file an agent wrote under .git/refs/heads may be named like an option ("--orphan=x"):
  // only a name git takes for a branch reaches "git switch".
  if (branch.empty() || branch.starts_with('-') || !runGit(ctx, *workspace, {"check-ref-format", "--branch", branch})) {
    return refuse(w, kInvalidArgument, "选择的分支不存在，请刷新后重试");
  }
  const std::vector<std::string> branches = readGitBranches(ctx, *workspace);
  if (std::find(branches.begin(), branches.end(), branch) == branches.end()) {
    return refuse(w, kInvalidArgument, "选择的分支不存在，请刷新后重试");
  }
  auto status = readGitPorcelainStatus(ctx, *workspace);
  if (!status) return refuse(w, kInvalidArgument, "暂时无法读取 Git 状态");
  if (!base::TrimSpace(*status).empty()) return refuse(w, kFailedPrecondition, "请先提交当前修改，再切换分支");
  // Quiet: the list of local changes git prints after a switch would look into nested
  // repositories' working trees, running their filters.
  if (runGitAction(ctx, *options_.Clock, *workspace, options_.GitTimeouts.Switch, {"switch", "-q", branch})
          .Error) {
    return refuse(w, kFailedPrecondition, "分支切换失败，请确认当前分支没有未完成的操作");
  }
  writeGitState(w, readGitStatus(ctx, *workspace));
}

void ProjectViewRoutes::handleGitCommit(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ProjectGitCommitRequest req;
  const std::optional<std::string> workspace = readGitActionRequest(r, w, req, "请输入提交说明");
  if (!workspace) return;
  const std::string message(base::TrimSpace(req.Message));
  if (message.empty()) return refuse(w, kInvalidArgument, "请输入提交说明");
  if (base::utf8::CharacterCount(message) > kCommitMessageLimit) return refuse(w, kInvalidArgument, "提交说明不能超过 200 个字");
  const base::Context& ctx = r.Context();
  auto status = readGitPorcelainStatus(ctx, *workspace);
  if (!status) return refuse(w, kInvalidArgument, "当前目录不是可提交的 Git 项目");
  if (base::TrimSpace(*status).empty()) return refuse(w, kFailedPrecondition, "当前没有需要提交的修改");
  if (!StageEverything(ctx, *options_.Clock, *workspace, options_.GitTimeouts.Stage)) {
    return refuse(w, kFailedPrecondition, "暂时无法整理待提交文件，请稍后重试");
  }
  GitCombinedOutput committed =
      runGitAction(ctx, *options_.Clock, *workspace, options_.GitTimeouts.Commit, {"commit", "-m", message});
  if (committed.Error) return api::writeError(w, gitCommitUserError(committed.Output));
  writeGitState(w, readGitStatus(ctx, *workspace));
}

void ProjectViewRoutes::handleGitPush(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ProjectGitWorkspaceRequest req;
  const std::optional<std::string> workspace = readGitActionRequest(r, w, req, "无法读取推送请求");
  if (!workspace) return;
  const base::Context& ctx = r.Context();
  auto branch = runGit(ctx, *workspace, {"branch", "--show-current"});
  if (!branch || base::TrimSpace(*branch).empty()) return refuse(w, kFailedPrecondition, "当前没有可推送的本地分支");

  auto upstream = runGit(ctx, *workspace, {"rev-parse", "--abbrev-ref", "@{upstream}"});
  // Nested repositories are not pushed along: theirs would be other pushes, with their own
  // configuration.
  std::vector<std::string> push = {"push", "--no-recurse-submodules"};
  if (!upstream || base::TrimSpace(*upstream).empty()) {
    const std::string remote = preferredGitRemote(ctx, *workspace, "");
    if (remote.empty()) return refuse(w, kFailedPrecondition, "当前项目还没有配置远程仓库");
    push.insert(push.end(), {"-u", remote, "HEAD"});
  }
  GitCombinedOutput pushed = runGitAction(ctx, *options_.Clock, *workspace, options_.GitTimeouts.Push, push);
  if (pushed.Error) return api::writeError(w, gitPushUserError(pushed.Output));
  writeGitState(w, readGitStatus(ctx, *workspace));
}

}  // namespace velmar::projectview
