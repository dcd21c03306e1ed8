// Where an image to publish lies: a path an employee names, taken against its workspace, with every
// symbolic link resolved before the containment test, so that a link inside the workspace to a
// file elsewhere counts as the file it leads to and nothing outside the workspace is published.
//
// Errors (the agent's own texts): "当前工作区无效" (a blank or unusable workspace), "图片路径无效" (a
// path that cannot be made canonical), "商务圈图片必须位于当前工作区内", "找不到图片：<path as given>"
// (missing or not a regular file), "单张商务圈图片不能超过 10MB" (empty or over 10,485,760 bytes).
// Thread-safety: a pure function of the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::tools::businesscircle {

inline constexpr int64_t kMaxBusinessImageBytes = int64_t{10} << 20;

struct BusinessImage {
  std::string Path;  // canonical
  int64_t SizeBytes = 0;
};

base::Result<BusinessImage> businessImagePath(std::string_view workspace_path, std::string_view image_path);

}  // namespace velmar::tools::businesscircle
