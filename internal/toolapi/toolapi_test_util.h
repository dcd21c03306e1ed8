// Test helpers of the tool contract, for its own tests and those of the tools: a real workspace folder
// in a temporary directory, the execution records that the run engine would fill for a call in it,
// and tools that only name themselves for building registries.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"
#include "internal/toolapi/registry.h"
#include "internal/toolapi/tool.h"
#include "tests/support/temp_dir.h"

namespace velmar::toolapi::testing {

using testsupport::ReadFile;
using testsupport::TempDir;

// A temporary folder holding the workspace folder "w" (and whatever else a test puts beside it),
// all under their canonical (symbolic-link free) paths.
class Sandbox {
 public:
  Sandbox() : base_(std::filesystem::canonical(temp_.path())), workspace_((base_ / "w").string()) {
    std::filesystem::create_directory(workspace_);
  }

  // The canonical path of the workspace folder, and of name below the temporary folder.
  const std::string& Workspace() const { return workspace_; }
  std::string Path(std::string_view name) const { return (base_ / name).string(); }
  std::string InWorkspace(std::string_view name) const { return workspace_ + "/" + std::string(name); }

  // Writes content to the file at name below the temporary folder, making its folders.
  std::string Write(std::string_view name, std::string_view content) const {
    const std::filesystem::path path = base_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string Folder(std::string_view name) const {
    std::filesystem::create_directories(base_ / name);
    return (base_ / name).string();
  }

  // A call of tool in the workspace, in the given mode.
  Execution Call(std::string_view tool, base::AnyJson arguments,
                 std::string_view mode = kToolPermissionDefault) const {
    Execution execution;
    execution.Call.ID = "call-1";
    execution.Call.Name = std::string(tool);
    for (auto& [key, value] : arguments.items()) execution.Call.Arguments[key] = value;
    execution.WorkspacePath = workspace_;
    execution.ToolPermissionMode = std::string(mode);
    execution.RunID = "run-1";
    return execution;
  }

 private:
  TempDir temp_;
  std::filesystem::path base_;
  std::string workspace_;
};

inline domain::PermissionResource FilesystemResource(std::string path, std::string access,
                                                     bool recursive = false) {
  return domain::PermissionResource{
      .Kind = "filesystem", .Path = std::move(path), .Access = std::move(access), .Recursive = recursive};
}

// The permission request a failed call carries; fails the test when there is none.
inline PermissionRequiredError ExpectPermissionRequest(const base::Result<domain::ToolResult>& result) {
  if (result) {
    ADD_FAILURE() << "expected a permission request, got: " << result->Content;
    return {};
  }
  std::optional<PermissionRequiredError> request = RequiredPermissions(result.error());
  if (!request) {
    ADD_FAILURE() << "expected a permission request, got: " << result.error().Text();
    return {};
  }
  return *request;
}

// The content of a successful call; fails the test on an error.
inline std::string ExpectContent(const base::Result<domain::ToolResult>& result, bool is_error = false) {
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error().Text();
    return {};
  }
  EXPECT_EQ(result->IsError, is_error) << result->Content;
  EXPECT_EQ(result->ToolCallID, "call-1");
  return result->Content;
}

inline std::string ExpectError(const base::Result<domain::ToolResult>& result) {
  if (result) {
    ADD_FAILURE() << "expected an error, got: " << result->Content;
    return {};
  }
  return result.error().Text();
}

// A tool that only names itself; `tag` tells two tools of one name apart.
class NamedTool final : public Tool {
 public:
  NamedTool(std::string name, std::string tag) : name_(std::move(name)), tag_(std::move(tag)) {}

  base::Result<domain::ToolResult> Execute(const base::Context&, const Execution&) const override {
    return domain::ToolResult{.Name = name_, .Content = tag_};
  }
  toolapi::Spec Spec() const override {
    return {.Name = name_, .Description = tag_, .PermissionMode = std::string(kPermissionNone)};
  }

 private:
  std::string name_;
  std::string tag_;
};

inline std::shared_ptr<const Tool> Named(std::string name, std::string tag = "first") {
  return std::make_shared<NamedTool>(std::move(name), std::move(tag));
}

inline std::vector<std::string> Names(const Registry& registry) {
  std::vector<std::string> names;
  for (const Spec& spec : registry.List()) names.push_back(spec.Name);
  return names;
}

// The description of the tool found under name, or "absent".
inline std::string TagOf(const Registry& registry, std::string_view name) {
  auto tool = registry.Get(name);
  return tool ? tool->Spec().Description : "absent";
}

}  // namespace velmar::toolapi::testing
