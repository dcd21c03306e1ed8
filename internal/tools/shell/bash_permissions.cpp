/*
 * Validation and collection run in a single pass: requestedBashPermissions checks the outer
 * object, then AddFilesystem and AddNetwork append normalised resources to one shared vector. The
 * first bad field ends the pass with an error that names it. Filesystem is read before network,
 * which fixes both the order of the results and which error wins. Grants are subtracted only at
 * the end, over the complete vector.
 */
#include "internal/tools/shell/bash_permissions.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/git_control_paths.h"
#include "internal/toolapi/permission_coverage.h"
#include "internal/toolapi/permission_domain.h"
#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/tool_call.h"

namespace velmar::tools::shell {
namespace {

constexpr std::string_view kDefaultJustification = "运行命令需要访问当前沙箱边界之外的资源";
// Null and plain text get this message as well as arrays, since it answers every value that is not
// an object.
constexpr std::string_view kNotAnObject =
    "必须是对象，不能用数组包装；正确结构为 "
    R"({"filesystem":[{"path":"/path/to/project","access":"read","recursive":true}],"network":[]})";

using Resources = std::vector<domain::PermissionResource>;

// Zero-based: the second network entry reads requested_permissions.network[1].
std::string Indexed(std::string_view field, size_t index) {
  return std::string(field) + "[" + std::to_string(index) + "]";
}

// The first key of object outside allowed, if any. A copy: the keys items() hands out live only as
// long as its iteration value.
std::optional<std::string> UnknownKey(const base::AnyJson& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key == name;
    if (!known) return key;
  }
  return std::nullopt;
}

// One filesystem entry: nothing when it lies inside the conversation's folders.
base::Status AddFilesystemEntry(const base::AnyJson& entry, const std::string& field,
                                const toolapi::Execution& execution, Resources& added) {
  if (!entry.is_object()) return base::Fail(bashPermissionArgumentError(field, "必须是对象"));
  // Unknown keys are reported before missing ones, so {"path":"/tmp","mode":1} fails on mode
  // rather than on the absent access.
  if (const std::optional<std::string> key = UnknownKey(entry, {"path", "access", "recursive"})) {
    return base::Fail(
        bashPermissionArgumentError(field + "." + *key, "不是已定义字段；可用字段为 path、access 和 recursive"));
  }
  const auto path = entry.find("path");
  // get_ref throws on a non-string, so is_string has to come first. The trim only decides whether
  // the text is blank; workspaceFolderTarget receives it untrimmed.
  if (path == entry.end() || !path->is_string() || base::TrimSpace(path->get_ref<const std::string&>()).empty()) {
    return base::Fail(bashPermissionArgumentError(field + ".path", "必须是非空路径字符串"));
  }
  const auto access = entry.find("access");
  // The comparison is exact, so "READ" is refused.
  if (access == entry.end() || !access->is_string() ||
      (access->get_ref<const std::string&>() != domain::kPermissionAccessRead &&
       access->get_ref<const std::string&>() != domain::kPermissionAccessWrite)) {
    return base::Fail(bashPermissionArgumentError(field + ".access", "必须是 read 或 write"));
  }
  const auto recursive = entry.find("recursive");
  // Leaving recursive out is fine and means false, but an explicit null is present without being a
  // boolean and is refused.
  if (recursive != entry.end() && !recursive->is_boolean()) {
    return base::Fail(bashPermissionArgumentError(field + ".recursive", "必须是布尔值 true 或 false"));
  }

  // The checks below and the stored resource use this resolved path, not the caller's spelling:
  // ../outside/./lib is judged and recorded as the outside/lib it leads to.
  VELMAR_ASSIGN_OR_RETURN(std::string canonical,
                          toolapi::workspaceFolderTarget(path->get_ref<const std::string&>(), execution));
  // Inside the conversation's folders nothing needs asking, except a change to what makes git run
  // commands, which the sandbox keeps read-only until granted.
  if (toolapi::resolveWorkspacePath(execution.WorkspacePath, execution.WorkspaceRoots, canonical) &&
      !(access->get_ref<const std::string&>() == domain::kPermissionAccessWrite &&
        toolapi::isGitControlPath(
            toolapi::canonicalWorkspaceRoots(execution.WorkspacePath, execution.WorkspaceRoots).value_or(
                std::vector<std::string>{}),
            canonical))) {
    // Nothing is appended, so an inside path neither reaches missingPermissions nor brings in the
    // default justification. Reading .git/config ends here, while writing it goes on to be asked.
    return base::Ok();
  }
  // The end() test guards the read of recursive, which is dereferenced only when the key exists.
  added.push_back(domain::PermissionResource{.Kind = std::string(domain::kPermissionResourceFilesystem),
                                             .Path = canonical,
                                             .Access = access->get<std::string>(),
                                             .Recursive = recursive != entry.end() && recursive->get<bool>()});
  return base::Ok();
}

base::Status AddFilesystem(const base::AnyJson& list, const toolapi::Execution& execution, Resources& added) {
  constexpr std::string_view kField = "requested_permissions.filesystem";
  if (!list.is_array()) return base::Fail(bashPermissionArgumentError(kField, "必须是数组"));
  // Entries appended before a failing one stay in added, but the caller returns the error and
  // drops the vector.
  for (size_t i = 0; i < list.size(); ++i) VELMAR_TRY(AddFilesystemEntry(list[i], Indexed(kField, i), execution, added));
  return base::Ok();
}

// Every valid domain is appended, since no domain counts as inside the folders.
base::Status AddNetwork(const base::AnyJson& list, Resources& added) {
  constexpr std::string_view kField = "requested_permissions.network";
  if (!list.is_array()) return base::Fail(bashPermissionArgumentError(kField, "必须是域名字符串数组"));
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string field = Indexed(kField, i);
    if (!list[i].is_string()) return base::Fail(bashPermissionArgumentError(field, "必须是域名字符串"));
    auto domain = toolapi::normalizePermissionDomain(list[i].get_ref<const std::string&>());
    if (!domain) return base::Fail(bashPermissionArgumentError(field, domain.error().Text()));
    // The local variable named domain does not hide the namespace, because lookup of a name before
    // :: ignores variables.
    added.push_back(domain::PermissionResource{.Kind = std::string(domain::kPermissionResourceNetwork),
                                               .Domain = std::move(*domain)});
  }
  return base::Ok();
}

}  // namespace

// problem must come without a closing full stop, as the suffix starts with one.
base::Error bashPermissionArgumentError(std::string_view field, std::string_view problem) {
  return base::Error::New("Bash 参数错误：" + std::string(field) + " " + std::string(problem) +
                          "。命令尚未执行，请按工具 schema 修正后重新调用");
}

base::Result<BashPermissionRequest> requestedBashPermissions(const toolapi::Execution& execution) {
  // Has to stay ahead of the checks below, or a malformed argument would fail a full-access call.
  if (execution.FullAccessEnabled()) return BashPermissionRequest{};
  const toolapi::ToolArguments& arguments = execution.Call.Arguments;

  BashPermissionRequest request;
  if (const auto it = arguments.find("justification"); it != arguments.end()) {
    // Checked even when requested_permissions is absent, so a lone numeric justification still
    // fails the call.
    if (!it->second.Get().is_string()) return base::Fail(bashPermissionArgumentError("justification", "必须是字符串"));
    request.Justification = base::TrimSpace(it->second.Get().get_ref<const std::string&>());
  }
  const auto requested = arguments.find("requested_permissions");
  if (requested == arguments.end()) return request;
  const base::AnyJson& permissions = requested->second.Get();
  // Must precede UnknownKey: items() on an array yields its indexes as keys, and the error would
  // then name a field "0".
  if (!permissions.is_object()) return base::Fail(bashPermissionArgumentError("requested_permissions", kNotAnObject));
  if (const std::optional<std::string> key = UnknownKey(permissions, {"filesystem", "network"})) {
    return base::Fail(bashPermissionArgumentError("requested_permissions." + *key,
                                                  "不是已定义字段；可用字段为 filesystem 和 network"));
  }

  Resources added;
  if (const auto it = permissions.find("filesystem"); it != permissions.end()) {
    VELMAR_TRY(AddFilesystem(*it, execution, added));
  }
  if (const auto it = permissions.find("network"); it != permissions.end()) VELMAR_TRY(AddNetwork(*it, added));
  // Tests added rather than Missing, so a request wholly covered by grants still gets the default
  // text.
  if (!added.empty() && request.Justification.empty()) request.Justification = kDefaultJustification;
  // Grants meet the normalised form: with *.example.com granted, " API.Example.com " drops out,
  // while * and *.cdn.net remain.
  request.Missing = toolapi::missingPermissions(added, execution);
  return request;
}

}  // namespace velmar::tools::shell
