// The project view's file endpoints on /api/project-files: list a folder or preview a file (GET),
// create a file or folder (POST), save a file (PUT) and delete (DELETE), always inside the
// workspace folder the client names.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/base/json.h"
#include "internal/base/os_error.h"
#include "internal/base/path.h"
#include "internal/platform/atomic_file.h"
#include "internal/projectview/project_files.h"
#include "internal/projectview/project_paths.h"
#include "internal/projectview/routes.h"

namespace velmar::projectview {
namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewFolderMode = 0755;

const base::Error kErrEmptyRequest =
    base::Error::Sentinel("请求内容为空，请重新填写后提交", base::ErrorKind::kInvalidArgument);

// A request that names no usable file operation.
base::Error refusal(std::string text) {
  return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument);
}

// A path that cannot be examined is answered as one that is not there, whatever the system's reason.
base::Error notThere(const base::Error& err) {
  return base::Error::WithKind(base::ErrorKind::kNotFound, err);
}

struct ProjectFileWriteRequest {
  std::string WorkspacePath;
  std::string Path;
  std::string Type;
  std::string Content;
};

struct ProjectFileDeleteRequest {
  std::string WorkspacePath;
  std::string Path;
};

struct ProjectDirectoryPayload {
  std::string Path;
  std::string Type = "directory";
  std::vector<ProjectFileEntry> Entries;
};

struct ProjectFileDeletedPayload {
  std::string Path;
  bool Deleted = true;
};

constexpr auto JsonFields(std::type_identity<ProjectFileWriteRequest>) {
  using R = ProjectFileWriteRequest;
  using base::JsonField;
  return std::tuple{JsonField("workspace_path", &R::WorkspacePath), JsonField("path", &R::Path),
                    JsonField("type", &R::Type), JsonField("content", &R::Content)};
}

constexpr auto JsonFields(std::type_identity<ProjectFileDeleteRequest>) {
  using R = ProjectFileDeleteRequest;
  using base::JsonField;
  return std::tuple{JsonField("workspace_path", &R::WorkspacePath), JsonField("path", &R::Path)};
}

}  // namespace

constexpr auto JsonFields(std::type_identity<ProjectFileEntry>) {
  using R = ProjectFileEntry;
  using base::JsonField;
  return std::tuple{JsonField("name", &R::Name), JsonField("path", &R::Path), JsonField("type", &R::Type),
                    JsonField("size", &R::Size), JsonField("modifiedAt", &R::ModifiedAt)};
}

constexpr auto JsonFields(std::type_identity<ProjectFilePayload>) {
  using R = ProjectFilePayload;
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("path", &R::Path),
                    JsonField("type", &R::Type),
                    JsonField("size", &R::Size),
                    JsonField("modifiedAt", &R::ModifiedAt),
                    JsonField("preview", &R::Preview, kEmpty),
                    JsonField("truncated", &R::Truncated, kEmpty),
                    JsonField("binary", &R::Binary, kEmpty)};
}

namespace {

constexpr auto JsonFields(std::type_identity<ProjectDirectoryPayload>) {
  using R = ProjectDirectoryPayload;
  using base::JsonField;
  return std::tuple{JsonField("path", &R::Path), JsonField("type", &R::Type), JsonField("entries", &R::Entries)};
}

constexpr auto JsonFields(std::type_identity<ProjectFileDeletedPayload>) {
  using R = ProjectFileDeletedPayload;
  using base::JsonField;
  return std::tuple{JsonField("path", &R::Path), JsonField("deleted", &R::Deleted)};
}

// Reads the body into target; on failure answers and returns false. An empty body has its own
// message; any other failure is the decoder's (or the content-type refusal's) own.
template <class T>
bool decodeProjectFileJSON(httpserver::ResponseWriter& w, httpserver::Request& r, T& target) {
  const base::Status read = api::readJSON(r, target);
  if (read) return true;
  if (base::Is(read.error(), api::kErrEmptyBody)) {
    api::writeError(w, kErrEmptyRequest);
  } else {
    api::writeError(w, read.error());
  }
  return false;
}

// The workspace and the target inside it, or an answer (400 for either). Links are resolved for the
// inside-or-out decision; `last` says whether a link at the target itself counts as its target.
std::optional<WorkspaceTarget> projectTarget(httpserver::ResponseWriter& w, std::string_view workspace_text,
                                             std::string_view path, LastLink last) {
  auto workspace = cleanWorkspacePath(workspace_text);
  if (!workspace) {
    api::writeError(w, workspace.error());
    return std::nullopt;
  }
  auto target = safeWorkspacePath(*workspace, path);
  if (!target) {
    api::writeError(w, target.error());
    return std::nullopt;
  }
  if (base::Status inside = checkResolvedInsideWorkspace(*workspace, target->Abs, last); !inside) {
    api::writeError(w, inside.error());
    return std::nullopt;
  }
  return std::move(*target);
}

// The body and the target it names, or an answer.
template <class T>
std::optional<WorkspaceTarget> decodeProjectTarget(httpserver::ResponseWriter& w, httpserver::Request& r, T& req,
                                                   LastLink last) {
  if (!decodeProjectFileJSON(w, r, req)) return std::nullopt;
  return projectTarget(w, req.WorkspacePath, req.Path, last);
}

base::Result<struct stat> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::OSError("stat", path, errno));
  return st;
}

// 200 with the payload of the file or folder at target (a file with its preview), or 500.
void writeProjectFilePayload(httpserver::ResponseWriter& w, const WorkspaceTarget& target, const struct stat& st) {
  ProjectFilePayload payload = projectFileInfo(target.Rel, st);
  if (payload.Type == "file") {
    auto preview = readProjectFilePreview(target.Abs);
    if (!preview) {
      api::writeError(w, preview.error());
      return;
    }
    payload.Preview = std::move(preview->Text);
    payload.Truncated = preview->Truncated;
    payload.Binary = preview->Binary;
  }
  api::writeJSON(w, 200, payload);
}

// After a create or save: the item's payload as it is now on disk.
void writeFreshProjectFilePayload(httpserver::ResponseWriter& w, const WorkspaceTarget& target) {
  auto st = statPath(target.Abs);
  if (!st) {
    api::writeError(w, st.error());
    return;
  }
  writeProjectFilePayload(w, target, *st);
}

}  // namespace

void ProjectViewRoutes::handleListProjectFiles(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::optional<WorkspaceTarget> target = projectTarget(w, r.Query("workspace_path"), r.Query("path"), LastLink::kFollow);
  if (!target) return;
  auto st = statPath(target->Abs);
  if (!st) {
    api::writeError(w, notThere(st.error()));
    return;
  }
  if (!S_ISDIR(st->st_mode)) {
    writeProjectFilePayload(w, *target, *st);
    return;
  }
  auto entries = listProjectDirectory(target->Abs, target->Rel);
  if (!entries) {
    api::writeError(w, entries.error());
    return;
  }
  api::writeJSON(w, 200, ProjectDirectoryPayload{.Path = target->Rel, .Entries = std::move(*entries)});
}

void ProjectViewRoutes::handleCreateProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ProjectFileWriteRequest req;
  const std::optional<WorkspaceTarget> target = decodeProjectTarget(w, r, req, LastLink::kFollow);
  if (!target) return;
  if (target->Rel == ".") return api::writeError(w, refusal("path is required"));
  if (req.Type.empty()) return api::writeError(w, refusal("type is required"));

  if (req.Type == "file") {
    if (base::Status parents = platform::MakeDirectories(base::JoinPath({target->Abs, ".."}), kNewFolderMode);
        !parents) {
      return api::writeError(w, parents.error());
    }
    // Appears whole or not at all, and never in place of something already there.
    base::Status written = platform::WriteFileAtomic(target->Abs, req.Content,
                                                     {.mode = kNewFileMode, .no_replace = true});
    // A file that is already there has always been a bad request here, not the conflict of its kind.
    if (!written && base::Is(written.error(), platform::kErrFileExists)) {
      return api::writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, written.error()));
    }
    if (!written) return api::writeError(w, written.error());
  } else if (req.Type == "directory") {
    if (::mkdir(target->Abs.c_str(), kNewFolderMode) != 0) {
      // The folder asked for cannot be made where the caller put it, whatever the system's reason.
      return api::writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument,
                                                      base::OSError("mkdir", target->Abs, errno)));
    }
  } else {
    return api::writeError(w, refusal("type must be file or directory"));
  }
  writeFreshProjectFilePayload(w, *target);
}

void ProjectViewRoutes::handleSaveProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ProjectFileWriteRequest req;
  const std::optional<WorkspaceTarget> target = decodeProjectTarget(w, r, req, LastLink::kFollow);
  if (!target) return;
  auto st = statPath(target->Abs);
  if (!st) return api::writeError(w, notThere(st.error()));
  if (S_ISDIR(st->st_mode)) return api::writeError(w, refusal("path must be a file"));

  // A save cut short leaves the old content whole; the file keeps its mode.
  base::Status written = platform::WriteFileAtomic(target->Abs, req.Content,
                                                   {.mode = kNewFileMode, .keep_existing_mode = true});
  if (!written) return api::writeError(w, written.error());
  writeFreshProjectFilePayload(w, *target);
}

void ProjectViewRoutes::handleDeleteProjectFile(httpserver::Request& r, httpserver::ResponseWriter& w) {
  ProjectFileDeleteRequest req;
  // A link is deleted itself, never what it points to.
  const std::optional<WorkspaceTarget> target = decodeProjectTarget(w, r, req, LastLink::kKeep);
  if (!target) return;
  if (target->Rel == ".") return api::writeError(w, refusal("cannot delete workspace root"));
  struct stat st {};
  if (::lstat(target->Abs.c_str(), &st) != 0) {
    return api::writeError(w, notThere(base::OSError("lstat", target->Abs, errno)));
  }

  std::error_code ec;
  std::filesystem::remove_all(target->Abs, ec);
  if (ec) return api::writeError(w, base::OSError("remove", target->Abs, ec.value()));
  api::writeJSON(w, 200, ProjectFileDeletedPayload{.Path = target->Rel});
}

}  // namespace velmar::projectview
