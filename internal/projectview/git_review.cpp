/*
 * Builds the project view's picture of a repository by running git and parsing its text output.
 * readGitStatus gathers the branch, remote, uncommitted files and recent commits, while
 * readGitCommitDetails loads the files and diffs of one commit on demand. Both paths turn
 * name-status listings into entries, fetch one diff per file, and pass it through the same
 * trimming and id building. Nothing is cached between calls, and since a state is put together
 * from several git runs, it is not a snapshot of one moment.
 */
#include "internal/projectview/git_review.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

#include "internal/base/path.h"
#include "internal/base/text.h"
#include "internal/base/utf8.h"
#include "internal/projectview/git_runner.h"

namespace velmar::projectview {
namespace {

constexpr size_t kDiffLineLimit = 600;
// Starts with a line break because trimGitDiff drops the one that ends the last kept line.
constexpr std::string_view kDiffCutNotice = "\n... (diff preview truncated)";
// The byte that %x1f writes in the log formats; the two must change together.
constexpr char kFieldSeparator = '\x1f';
// A nested repository's own working tree is not looked into: git would run "git status" there, with
// that repository's filters. A new commit of it still shows as a change.
constexpr const char* kNoNestedWorkTrees = "--ignore-submodules=dirty";
// A nested repository's change is shown as the commits it names: "--submodule=diff" (which the
// configuration may ask for) would run "git diff" inside it.
constexpr const char* kShortSubmoduleDiff = "--submodule=short";

// The text split at every separator.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  // There is always at least one part: empty text gives one empty part, and neighbouring
  // separators give empty parts between them. The parts are views into text, which must outlive
  // them.
  std::vector<std::string_view> parts;
  for (size_t pos = 0;;) {
    const size_t end = text.find(separator, pos);
    parts.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) return parts;
    pos = end + 1;
  }
}

// At most n parts: the last one keeps every later separator.
std::vector<std::string_view> SplitN(std::string_view text, char separator, size_t n) {
  std::vector<std::string_view> parts;
  // Stops one part short of n, leaving the rest of the text to the final push.
  while (parts.size() + 1 < n) {
    const size_t end = text.find(separator);
    if (end == std::string_view::npos) break;
    parts.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  parts.push_back(text);
  return parts;
}

// The output's trimmed, non-empty lines.
std::vector<std::string> Lines(std::string_view output) {
  std::vector<std::string> lines;
  for (std::string_view line : Split(base::TrimSpace(output), '\n')) {
    if (std::string_view trimmed = base::TrimSpace(line); !trimmed.empty()) lines.emplace_back(trimmed);
  }
  return lines;
}

// Splits at runs of whitespace, so no field is empty: "2\t5\n" gives "2" and "5".
std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n\v\f", pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n\v\f", start);
    if (end == std::string_view::npos) end = text.size();
    fields.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return fields;
}

int64_t ParseCount(std::string_view text) {
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text has to be a number: "12x" gives 0, not 12, and so do empty or overflowing
  // texts.
  return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

// A failed command reads the same as empty output, for values that may simply be absent, such as
// an upstream.
std::string Trimmed(const base::Result<std::string>& output) {
  return output ? std::string(base::TrimSpace(*output)) : "";
}

struct ChangeKind {
  const char* Type;
  const char* Label;
};

// Looks only at the first letter, since git may add a score: a rename's "R100" counts as a
// modification, as does every letter but A and D.
ChangeKind KindOf(std::string_view status) {
  if (status.starts_with('A')) return {"add", "新增"};
  if (status.starts_with('D')) return {"delete", "删除"};
  return {"modify", "修改"};
}

std::string AbsolutePath(const std::string& workspace, std::string_view git_path) {
  return base::JoinPath({workspace, git_path});
}

bool Exists(const std::string& path) {
  // stat follows symbolic links, so a link whose target is missing counts as absent.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Joins two listings, because a diff against HEAD does not show untracked files. Either may fail
// without stopping the other: before the first commit there is no HEAD to compare with, yet
// untracked files are still listed.
std::vector<ProjectGitChange> ReadUncommittedChanges(const base::Context& ctx, const std::string& workspace) {
  std::vector<GitNameStatus> candidates;
  // --relative: a workspace in a subfolder of its repository lists its own files, by paths from the
  // workspace, as the untracked listing and the per-file diffs take them.
  if (auto tracked = runGit(ctx, workspace, {"diff", "--name-status", "--relative", kNoNestedWorkTrees, "HEAD", "--"})) {
    candidates = parseGitNameStatus(*tracked);
  }
  if (auto untracked = runGit(ctx, workspace, {"ls-files", "--others", "--exclude-standard"})) {
    for (const std::string& line : Lines(*untracked)) candidates.push_back({"A", unquoteGitPath(line)});
  }

  std::vector<ProjectGitChange> changes;
  std::set<std::string> seen;
  for (const GitNameStatus& candidate : candidates) {
    // The first entry for a path wins, and the tracked listing comes first. A file removed from
    // the index but left on disk is in both listings and is shown once, as deleted.
    if (candidate.Path.empty() || !seen.insert(candidate.Path).second) continue;
    const std::string abs = AbsolutePath(workspace, candidate.Path);
    std::string diff;
    // An untracked file has no side in HEAD, so a diff against HEAD would be empty; comparing it
    // with /dev/null shows all its lines as added. The check uses the absolute path because this
    // process need not be running in the workspace.
    if (candidate.Status == "A" && Exists(abs)) {
      // Exits 1 when the sides differ, which for a new file they always do: the output counts.
      diff = runGitCombined(ctx, workspace,
                            {"diff", "--no-ext-diff", "--no-textconv", "--no-index", "--", "/dev/null", candidate.Path})
                 .Output;
    } else if (auto tracked_diff = runGit(ctx, workspace,
                                          {"diff", "--no-ext-diff", "--no-textconv", kNoNestedWorkTrees,
                                           kShortSubmoduleDiff, "HEAD", "--", candidate.Path})) {
      // When the diff cannot be read it stays empty, and the change is still listed.
      diff = std::move(*tracked_diff);
    }
    const ChangeKind kind = KindOf(candidate.Status);
    changes.push_back({.ID = "git-uncommitted-" + gitReviewID(candidate.Path),
                       .Source = "uncommitted",
                       .Path = abs,
                       .Summary = std::string("Git 未提交") + kind.Label,
                       .ChangeType = kind.Type,
                       .Diff = trimGitDiff(diff)});
  }
  return changes;
}

// The four fields of the log formats: full hash, short hash, committer time, subject.
std::optional<ProjectGitCommit> ParseCommitLine(std::string_view line) {
  // The limit of four keeps a subject that itself contains the separator in one piece.
  const std::vector<std::string_view> fields = SplitN(line, kFieldSeparator, 4);
  if (fields.size() != 4) return std::nullopt;
  int64_t seconds = 0;
  const auto [end, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), seconds);
  // An unreadable time becomes the Unix epoch rather than costing the whole commit.
  if (ec != std::errc() || end != fields[2].data() + fields[2].size()) seconds = 0;
  return ProjectGitCommit{.Hash = std::string(fields[0]),
                          .ShortHash = std::string(fields[1]),
                          .Title = std::string(fields[3]),
                          .AuthoredAt = base::Time::FromUnix(seconds, 0)};
}

std::optional<std::vector<ProjectGitCommit>> ReadRecentCommits(const base::Context& ctx, const std::string& workspace) {
  auto log = runGit(ctx, workspace, {"log", "-n", "20", "--format=%H%x1f%h%x1f%ct%x1f%s"});
  if (!log) return std::nullopt;
  std::vector<ProjectGitCommit> commits;
  for (const std::string& line : Lines(*log)) {
    if (std::optional<ProjectGitCommit> commit = ParseCommitLine(line)) {
      // The list is present but empty here: loading each commit's files would take many more git
      // runs, so readGitCommitDetails does that for one commit.
      commit->Changes.emplace();
      commits.push_back(std::move(*commit));
    }
  }
  return commits;
}

// Runs git once for the file list and once more for each file. A failed list gives nullopt, while
// a failed diff only leaves that file's text empty.
std::optional<std::vector<ProjectGitChange>> ReadCommitChanges(const base::Context& ctx, const std::string& workspace,
                                                               const ProjectGitCommit& commit) {
  auto listed = runGit(ctx, workspace, {"show", "--format=", "--name-status", "--relative", commit.Hash, "--"});
  if (!listed) return std::nullopt;
  std::vector<ProjectGitChange> changes;
  for (const GitNameStatus& entry : parseGitNameStatus(*listed)) {
    // --relative made the listed paths start at the workspace, where git also resolves this path
    // argument, so they can be passed back unchanged.
    auto diff = runGit(ctx, workspace, {"show", "--format=", "--no-ext-diff", "--no-textconv", kShortSubmoduleDiff,
                                        commit.Hash, "--", entry.Path});
    const ChangeKind kind = KindOf(entry.Status);
    changes.push_back({.ID = "git-commit-" + gitReviewID(commit.ShortHash + "-" + entry.Path),
                       .Source = "commit",
                       .CommitHash = commit.Hash,
                       .CommitTitle = commit.Title,
                       .Path = AbsolutePath(workspace, entry.Path),
                       .Summary = commit.ShortHash + " " + commit.Title,
                       .ChangeType = kind.Type,
                       .Diff = trimGitDiff(diff ? *diff : "")});
  }
  return changes;
}

std::pair<int64_t, int64_t> ReadAheadBehind(const base::Context& ctx, const std::string& workspace,
                                            const std::string& upstream) {
  // Without an upstream the range below would not resolve, so both counts are 0.
  if (upstream.empty()) return {0, 0};
  auto counts = runGit(ctx, workspace, {"rev-list", "--left-right", "--count", "HEAD...@{upstream}"});
  if (!counts) return {0, 0};
  const std::vector<std::string> fields = Fields(*counts);
  if (fields.size() != 2) return {0, 0};
  // The left side of the range is HEAD and the right side the upstream: "2\t5" means 2 commits
  // ahead and 5 behind.
  return {ParseCount(fields[0]), ParseCount(fields[1])};
}

}  // namespace

// The text is empty when there is nothing to commit; the switch handler refuses when it is not,
// and the commit handler when it is.
base::Result<std::string> readGitPorcelainStatus(const base::Context& ctx, const std::string& workspace) {
  return runGit(ctx, workspace, {"status", "--porcelain", kNoNestedWorkTrees});
}

ProjectGitState readGitStatus(const base::Context& ctx, const std::string& workspace) {
  const auto branch = runGit(ctx, workspace, {"branch", "--show-current"});
  const auto head = runGit(ctx, workspace, {"rev-parse", "--short", "HEAD"});
  const auto status = readGitPorcelainStatus(ctx, workspace);
  // All three reads must fail before the folder counts as unreadable. A new repository without
  // commits has no HEAD to resolve but still answers the other two.
  if (!branch && !head && !status) return {};

  ProjectGitState state{.Available = true};
  state.UncommittedChanges = ReadUncommittedChanges(ctx, workspace);
  // Has to be read before the ahead and behind counts and the remote, which both depend on it.
  state.Upstream = Trimmed(runGit(ctx, workspace, {"rev-parse", "--abbrev-ref", "@{upstream}"}));
  std::tie(state.Ahead, state.Behind) = ReadAheadBehind(ctx, workspace, state.Upstream);
  state.Branch = Trimmed(branch);
  state.Branches = readGitBranches(ctx, workspace);
  state.Remote = preferredGitRemote(ctx, workspace, state.Upstream);
  state.Head = Trimmed(head);
  // Counts the listed changes, which are limited to the workspace folder; the porcelain status
  // covers the whole repository and may report more.
  state.DirtyFiles = static_cast<int64_t>(state.UncommittedChanges.size());
  state.Commits = ReadRecentCommits(ctx, workspace);
  return state;
}

std::vector<std::string> readGitBranches(const base::Context& ctx, const std::string& workspace) {
  // Only refs/heads is read, so remote-tracking branches are not offered. The switch handler
  // accepts only names from this list.
  auto listed = runGit(ctx, workspace, {"for-each-ref", "--format=%(refname:short)", "refs/heads"});
  if (!listed) return {};
  std::vector<std::string> branches = Lines(*listed);
  std::sort(branches.begin(), branches.end());
  return branches;
}

std::string preferredGitRemote(const base::Context& ctx, const std::string& workspace, std::string_view upstream) {
  // The text before the first slash is taken as the remote: "origin/feature/x" gives "origin". An
  // upstream that is empty or has no slash falls through to the list of remotes.
  if (const size_t slash = upstream.find('/'); slash != std::string_view::npos && slash > 0) {
    return std::string(upstream.substr(0, slash));
  }
  auto listed = runGit(ctx, workspace, {"remote"});
  if (!listed) return "";
  const std::vector<std::string> remotes = Fields(*listed);
  if (std::find(remotes.begin(), remotes.end(), "origin") != remotes.end()) return "origin";
  // An empty answer means no remote is configured, and the push handler refuses on it.
  return remotes.empty() ? "" : remotes.front();
}

base::Result<ProjectGitCommit> readGitCommitDetails(const base::Context& ctx, const std::string& workspace,
                                                    std::string_view hash) {
  // -s leaves out the patch, so the output is the single line that ParseCommitLine expects.
  VELMAR_ASSIGN_OR_RETURN(const std::string shown,
                          runGit(ctx, workspace,
                                 {"show", "-s", "--format=%H%x1f%h%x1f%ct%x1f%s", std::string(base::TrimSpace(hash))}));
  std::optional<ProjectGitCommit> commit = ParseCommitLine(base::TrimSpace(shown));
  if (!commit) return base::Fail("invalid git commit metadata");
  // Uses the full hash git printed, not the possibly shortened one passed in.
  commit->Changes = ReadCommitChanges(ctx, workspace, *commit);
  commit->ChangesLoaded = true;
  return std::move(*commit);
}

std::vector<GitNameStatus> parseGitNameStatus(std::string_view output) {
  std::vector<GitNameStatus> entries;
  for (std::string_view line : Split(base::TrimSpace(output), '\n')) {
    const std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() < 2) continue;
    // The first and last fields are taken because a rename has three: "R100", old path, new path.
    // The new path is the one kept. Trimming comes before unquoting, so blanks inside a quoted
    // name survive.
    GitNameStatus entry{std::string(base::TrimSpace(fields.front())),
                        unquoteGitPath(base::TrimSpace(fields.back()))};
    if (!entry.Status.empty() && !entry.Path.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string trimGitDiff(std::string_view diff) {
  size_t pos = 0;
  for (size_t line = 0; line < kDiffLineLimit; ++line) {
    pos = diff.find('\n', pos);
    // Fewer than 600 line breaks: the diff is returned unchanged, without the notice.
    if (pos == std::string_view::npos) return std::string(diff);
    ++pos;
  }
  // pos is just past the 600th line break: the first 600 lines end before it.
  return std::string(diff.substr(0, pos - 1)) + std::string(kDiffCutNotice);
}

// Makes an id of lowercase ASCII letters, digits and dashes: "src/Main.cpp" becomes
// "src-main-cpp". A multi-byte character becomes one dash, not one per byte.
std::string gitReviewID(std::string_view text) {
  std::string id;
  for (size_t i = 0; i < text.size();) {
    char32_t rune = 0;
    const size_t n = base::utf8::DecodeRune(text, i, rune);
    // Moves on by at least one byte, or a decode length of 0 would loop forever.
    i += n == 0 ? 1 : n;
    if (n == 1 && rune >= 'A' && rune <= 'Z') rune += 'a' - 'A';
    const bool kept = n == 1 && ((rune >= 'a' && rune <= 'z') || (rune >= '0' && rune <= '9'));
    id += kept ? static_cast<char>(rune) : '-';
  }
  const size_t first = id.find_first_not_of('-');
  // Nothing but dashes, as for a name without ASCII letters or digits, gives an empty id.
  if (first == std::string::npos) return "";
  return id.substr(first, id.find_last_not_of('-') - first + 1);
}

// Undoes the C-style quoting git puts around names with special bytes. A name without both quotes
// is returned as it is.
std::string unquoteGitPath(std::string_view path) {
  if (path.size() < 2 || path.front() != '"' || path.back() != '"') return std::string(path);
  const std::string_view body = path.substr(1, path.size() - 2);
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as a plain character.
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char c = body[++i];
    const auto octal = [&](size_t k) { return k < body.size() && body[k] >= '0' && body[k] <= '7'; };
    // All three digits must be there, which also keeps the reads below within body. For \303 the
    // sum is 192 + 0 + 3 = 195, the byte 0xC3; with \251 (0xA9) after it, the two form "é".
    if (octal(i) && octal(i + 1) && octal(i + 2)) {  // one byte of a UTF-8 name: \303
      out += static_cast<char>(((c - '0') << 6) | ((body[i + 1] - '0') << 3) | (body[i + 2] - '0'));
      // Skips the second digit and lands on the third; the loop's own step then passes it.
      i += 2;
      continue;
    }
    switch (c) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      default: out += c; break;  // \" and \\ .
    }
  }
  return out;
}

}  // namespace velmar::projectview
