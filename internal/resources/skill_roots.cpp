/*
 * Turns a workspace path and a SkillEnvironment into an ordered list of folders to scan for
 * skills. SkillSources walks up from the workspace, adds the user's folder, then the bundled
 * candidates; the order of appending is the precedence, and nothing is sorted afterwards. Project
 * and bundled folders are checked on disk, while the user folder is listed whether or not it
 * exists. An unknown fact about the process just drops its candidates; only ResolveWorkspace
 * reports a failure.
 */
#include "internal/resources/skill_roots.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "internal/resources/disk_files.h"
#include "internal/resources/skill_entry.h"

namespace velmar::resources {
namespace {

constexpr std::string_view kConfigFolder = ".velmar";
constexpr std::string_view kSkillsFolder = "skills";
constexpr std::string_view kBundledSkillsFolder = "bundled_skills";

// Treats an empty function as an unknown value, since calling an empty std::function throws
// std::bad_function_call.
std::optional<std::string> Call(const std::function<std::optional<std::string>()>& f) {
  return f ? f() : std::nullopt;
}

// The absolute form of a path, relative ones taken against the working folder.
std::optional<std::string> Absolute(std::string_view path, const SkillEnvironment& env) {
  if (IsAbsPath(path)) return CleanPath(path);
  const std::optional<std::string> wd = Call(env.WorkingDir);
  // A relative working folder counts as unknown, because joining to it could not give an absolute
  // path.
  if (!wd || !IsAbsPath(*wd)) return std::nullopt;
  return JoinPath({*wd, path});
}

}  // namespace

const SkillEnvironment& OsSkillEnvironment() {
  static const SkillEnvironment env{
      .LookupEnv = [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
      },
      .HomeDir = []() -> std::optional<std::string> {
        const char* home = std::getenv("HOME");
        return home && *home ? std::optional<std::string>(home) : std::nullopt;
      },
      .WorkingDir = []() -> std::optional<std::string> {
        char buf[PATH_MAX];
        return ::getcwd(buf, sizeof buf) ? std::optional<std::string>(buf) : std::nullopt;
      },
      .ExecutablePath = []() -> std::optional<std::string> {
        char buf[PATH_MAX];
        // readlink adds no terminating null, so the string below is built from the returned
        // length.
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::optional<std::string>(std::string(buf, size_t(n))) : std::nullopt;
      },
  };
  return env;
}

base::Result<std::string> ResolveWorkspace(std::string_view path, const SkillEnvironment& env) {
  auto abs = Absolute(path.empty() ? "." : path, env);
  if (!abs) return base::Fail("resolve workspace " + std::string(path) + ": the working folder is not known");
  return *abs;
}

std::vector<std::string> AncestorDirs(std::string_view folder) {
  std::vector<std::string> out;
  std::string dir = CleanPath(folder);
  while (true) {
    out.push_back(dir);
    std::string parent = DirName(dir);
    // The root is its own parent, which ends the walk after the root itself has been added: "/a/b"
    // gives "/a/b", "/a" and "/".
    if (parent == dir) return out;
    dir = std::move(parent);
  }
}

std::vector<std::string> ProjectConfigDirs(std::string_view start, std::string_view sub_folder) {
  std::vector<std::string> out;
  for (const std::string& dir : AncestorDirs(start)) {
    std::string candidate = JoinPath({dir, kConfigFolder, sub_folder});
    if (IsDirectory(candidate)) out.push_back(std::move(candidate));
  }
  return out;
}

std::vector<std::string> BuiltinDirs(std::string_view sub_folder, const SkillEnvironment& env) {
  std::vector<std::string> candidates;
  if (env.LookupEnv) {
    if (auto dir = env.LookupEnv(kBuiltinDirEnv); dir && !dir->empty()) {
      candidates.push_back(JoinPath({*dir, sub_folder}));
    }
  }
  if (auto wd = Call(env.WorkingDir)) {
    for (const std::string& dir : AncestorDirs(*wd)) candidates.push_back(JoinPath({dir, sub_folder}));
  }
  if (auto exe = Call(env.ExecutablePath)) candidates.push_back(JoinPath({DirName(*exe), sub_folder}));

  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& candidate : candidates) {
    auto abs = Absolute(candidate, env);
    // Repeats are judged on the absolute form, so the earliest candidate keeps its place, for
    // example when the executable lies in the working folder. A path is remembered before the disk
    // check, so a missing folder is looked up once.
    if (!abs || !seen.insert(*abs).second) continue;
    if (IsDirectory(*abs)) out.push_back(std::move(*abs));
  }
  return out;
}

std::vector<ResourceSource> SkillSources(std::string_view workspace, const SkillEnvironment& env) {
  std::vector<ResourceSource> out;
  for (std::string& dir : ProjectConfigDirs(workspace, kSkillsFolder)) {
    // The returned vector lives for the whole loop, so its strings can be moved out.
    out.push_back({std::string(kSkillSourceProject), std::move(dir)});
  }
  if (auto home = Call(env.HomeDir); home && !home->empty()) {
    out.push_back({std::string(kSkillSourceUser), JoinPath({*home, kConfigFolder, kSkillsFolder})});
  }
  for (std::string& dir : BuiltinDirs(kBundledSkillsFolder, env)) {
    out.push_back({std::string(kSkillSourceBuiltin), std::move(dir)});
  }
  return out;
}

}  // namespace velmar::resources
