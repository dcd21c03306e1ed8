// Local files that the chairman pastes or attaches by path: the check that a path names an
// ordinary file (Validate), the key under which two spellings of one file are the same (PathKey),
// and the list of references made from a clipboard's paths (Resolve).
//
// On Linux a path is absolute when it begins with "/", and file names keep their letter case, so
// the key is the lexically cleaned path itself.
//
// Errors of Validate are kInvalidArgument, with Chinese texts shown to the user as they are.
// Thread-safety: pure functions over the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"

namespace velmar::clipboardfiles {

inline constexpr std::string_view kLocalFileType = "local_file";

struct FileReference {
  std::string Type{kLocalFileType};
  std::string Path;  // cleaned and absolute, letter case as given
  std::string Name;  // the path's last element
  int64_t SizeBytes = 0;  // when it was looked up

  bool operator==(const FileReference&) const = default;
};

constexpr auto JsonFields(std::type_identity<FileReference>) {
  using base::JsonField;
  return std::tuple{JsonField("type", &FileReference::Type), JsonField("path", &FileReference::Path),
                    JsonField("name", &FileReference::Name), JsonField("sizeBytes", &FileReference::SizeBytes)};
}

// The reference of an existing ordinary file (links followed). A blank or relative path:
// "本地文件必须使用绝对路径"; nothing there: "本地文件已被移动或删除：<name>"; another failure of
// the lookup: "无法访问本地文件 <name>"; a folder or any other kind of entry:
// "仅支持粘贴普通文件，不支持文件夹：<name>".
base::Result<FileReference> Validate(std::string_view path);

// The repeat key of a path: its lexically cleaned form.
std::string PathKey(std::string_view path);

// The references of the paths that Validate accepts, in order, the first of each key only; the
// others are dropped without a word.
std::vector<FileReference> Resolve(const std::vector<std::string>& paths);

}  // namespace velmar::clipboardfiles
