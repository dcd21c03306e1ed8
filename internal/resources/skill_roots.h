// Where skills are looked for, nearest first: the ".velmar/skills" folder of the workspace and of
// each of its ancestors ("project"), the user's "~/.velmar/skills" ("user"), and the
// "bundled_skills" folders on disk ("builtin"): inside the folder that VELMAR_BUILTIN_DIR names,
// then beside the working folder and each of its ancestors, then beside the executable.
//
// Everything that depends on the process (the environment, the home folder, the working folder and
// the executable's path) comes through a SkillEnvironment, so that tests can point it at temporary
// folders.
//
// Thread-safety: pure functions of their arguments and the disk; OsSkillEnvironment() may be used
// from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::resources {

// Names a folder that holds a "bundled_skills" folder (not the skills folder itself).
inline constexpr std::string_view kBuiltinDirEnv = "VELMAR_BUILTIN_DIR";

struct SkillEnvironment {
  // The value of an environment variable; nullopt when unset. An empty function knows no variable.
  std::function<std::optional<std::string>(std::string_view name)> LookupEnv;
  // nullopt (or an empty function) when not known.
  std::function<std::optional<std::string>()> HomeDir;
  std::function<std::optional<std::string>()> WorkingDir;
  std::function<std::optional<std::string>()> ExecutablePath;
};

// The real process: getenv, $HOME when not empty, getcwd, /proc/self/exe.
const SkillEnvironment& OsSkillEnvironment();

// One skill root to scan.
struct ResourceSource {
  std::string Kind;  // "project", "user" or "builtin"
  std::string Path;

  bool operator==(const ResourceSource&) const = default;
};

// The path made absolute against the working folder and cleaned; an empty path means the working
// folder. Fails only when a relative path meets an unknown working folder.
base::Result<std::string> ResolveWorkspace(std::string_view path, const SkillEnvironment& env);

// The folder, its parent, and so on up to the first folder that is its own parent.
std::vector<std::string> AncestorDirs(std::string_view folder);

// For start and each ancestor, nearest first, the folder ".velmar/<sub_folder>" inside it, when that
// exists and is a folder.
std::vector<std::string> ProjectConfigDirs(std::string_view start, std::string_view sub_folder);

// The existing folders named sub_folder inside VELMAR_BUILTIN_DIR, the working folder and each of its
// ancestors, and the executable's folder, in that order, absolute and each once.
std::vector<std::string> BuiltinDirs(std::string_view sub_folder, const SkillEnvironment& env);

// The skill roots of an absolute workspace path, in precedence order.
std::vector<ResourceSource> SkillSources(std::string_view workspace, const SkillEnvironment& env);

}  // namespace velmar::resources
