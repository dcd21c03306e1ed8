// File references: the lines around one line of a workspace file that an agent's message links
// to, for the web UI to show with that line highlighted. Only readable text files inside the
// workspace are answered, decided after symbolic links are resolved.
//
// Errors: the four values below, and no other; their HTTP statuses are in request_errors.cpp.
// Thread-safety: pure functions over the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace velmar::projectview {

extern const base::Error kErrFileReferenceNotFound;          // "引用对应的文件或行号已不存在"
extern const base::Error kErrFileReferenceOutsideWorkspace;  // "引用文件不在当前工作区内"
extern const base::Error kErrFileReferenceNotText;           // "引用对应的文件不是可预览文本"
extern const base::Error kErrFileReferenceNoWorkspace;       // "当前会话没有可用工作区"

// Lines shown before and after the referenced one, bytes kept of each line, and the budget of
// the whole answer (each line counted as its quoted length plus 64).
inline constexpr int64_t kFileReferenceContext = 120;
inline constexpr size_t kFileReferenceLineLimit = 42'325;
inline constexpr size_t kFileReferenceBudget = 253'952;

struct ProjectFileReferenceLine {
  int64_t Number = 0;  // counted from 1
  std::string Text;    // without its line break
};

struct ProjectFileReferencePayload {
  std::string Path;  // the requested path, trimmed and cleaned
  int64_t RequestedLine = 0;
  int64_t TotalLines = 0;
  int64_t StartLine = 0;
  int64_t EndLine = 0;
  std::vector<ProjectFileReferenceLine> Lines;
  bool Truncated = false;  // the answer does not show the whole file unshortened
};

struct ResolvedReferencePath {
  std::string File;     // with every link resolved
  std::string Display;  // the cleaned request path, "/"-separated
};

// The file a reference path names. Reference paths use "/" only: a backslash anywhere, an empty
// path, ".", an absolute path or one that climbs out gives kErrFileReferenceOutsideWorkspace, as
// does a file that links resolve to outside the workspace.
base::Result<ResolvedReferencePath> secureWorkspaceReferencePath(const std::string& workspace, std::string_view path);

// The lines around line (from 1) of the file. The whole file is read and must be text (no zero
// byte, valid UTF-8) throughout; only the window is kept.
base::Result<ProjectFileReferencePayload> readProjectFileReference(const std::string& workspace, std::string_view path,
                                                                   int64_t line);

// The text, or its first limit bytes without a split character followed by "…"; true when cut.
std::pair<std::string, bool> trimProjectFileReferenceText(std::string_view text, size_t limit);

// From the retained lines (ascending, without gaps), the run around line that fits the budget,
// grown alternately above and below it; true when lines were left out.
std::pair<std::vector<ProjectFileReferenceLine>, bool> fitProjectFileReferenceLines(
    const std::vector<ProjectFileReferenceLine>& retained, int64_t line, size_t budget);

}  // namespace velmar::projectview
