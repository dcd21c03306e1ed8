/*
 * Turns a named image into a canonical path and a size, or into the refusal of the first check
 * that fails: workspace, path, containment, file type, size.
 */
#include "internal/tools/businesscircle/business_image_path.h"

#include <filesystem>
#include <system_error>

#include "internal/base/text.h"
#include "internal/toolapi/sandbox_paths.h"

namespace velmar::tools::businesscircle {

base::Result<BusinessImage> businessImagePath(std::string_view workspace_path, std::string_view image_path) {
  namespace fs = std::filesystem;
  // A blank workspace would otherwise stand for the process's current folder.
  const std::string_view workspace = base::TrimSpace(workspace_path);
  if (workspace.empty()) return base::Fail("当前工作区无效");
  auto root = toolapi::canonicalWorkspaceTarget(workspace);
  if (!root || root->empty()) return base::Fail("当前工作区无效");

  const std::string_view trimmed = base::TrimSpace(image_path);
  if (trimmed.empty()) return base::Fail("图片路径无效");
  const fs::path given(trimmed);
  // A relative path hangs under the canonical root, so with root /w the name a/b.png becomes
  // /w/a/b.png; an absolute one is taken as given and must still pass the containment test.
  auto target = toolapi::canonicalWorkspaceTarget((given.is_absolute() ? given : fs::path(*root) / given).string());
  if (!target) return base::Fail("图片路径无效");
  if (!toolapi::pathWithinRoot(*root, *target)) return base::Fail("商务圈图片必须位于当前工作区内");

  std::error_code ec;
  const fs::file_status status = fs::status(*target, ec);
  if (ec || !fs::is_regular_file(status)) return base::Fail("找不到图片：" + std::string(image_path));
  const uintmax_t size = fs::file_size(*target, ec);
  // 10,485,760 bytes pass and 10,485,761 do not; this bound also keeps the cast to int64_t below
  // from losing anything.
  if (ec || size == 0 || size > static_cast<uintmax_t>(kMaxBusinessImageBytes)) {
    return base::Fail("单张商务圈图片不能超过 10MB");
  }
  return BusinessImage{.Path = std::move(*target), .SizeBytes = static_cast<int64_t>(size)};
}

}  // namespace velmar::tools::businesscircle
