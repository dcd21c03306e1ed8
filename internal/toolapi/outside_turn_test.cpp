/*
 * Starts from a call that must be asked about and changes one condition at a time. The first test
 * varies the grants and reads the request out of the returned error; the second varies the
 * permission mode and the source of the turn.
 */
#include "internal/toolapi/outside_turn.h"

#include <gtest/gtest.h>

#include "internal/domain/turn.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::toolapi {
namespace {

// Meets every condition for asking: default mode, an external turn and, unless the caller passes
// some, no grants.
Execution OutsidersCall(std::vector<domain::PermissionResource> grants = {}) {
  Execution execution;
  execution.Call = {.ID = "c1", .Name = "bash"};
  execution.ToolPermissionMode = std::string(kToolPermissionDefault);
  execution.TurnSource = {.Kind = std::string(domain::kTurnSourceExternal), .Channel = "social_group"};
  execution.PermissionGrants = std::move(grants);
  return execution;
}

TEST(OutsideTurnRequestTest, AsksForTheToolInTheActionsOwnSentenceUntilTheToolIsGranted) {
  const domain::PermissionResource bash{.Kind = "tool", .Tool = "bash"};
  const std::optional<base::Error> ask = OutsideTurnRequest(OutsidersCall(), "运行命令");
  ASSERT_TRUE(ask);
  auto request = RequiredPermissions(*ask);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Resources, std::vector<domain::PermissionResource>{bash});
  EXPECT_EQ(request->Justification, "这条消息来自公司外部，运行命令前需要你的确认。");

  // A grant equal to the resource in the request is enough to let the call go on.
  EXPECT_FALSE(OutsideTurnRequest(OutsidersCall({bash}), "运行命令"));
  for (const domain::PermissionResource& other :
       {domain::PermissionResource{.Kind = "tool", .Tool = "web_fetch"},
        domain::PermissionResource{.Kind = "network", .Domain = "*"},
        domain::PermissionResource{.Kind = "filesystem", .Path = "/", .Access = "read", .Recursive = true}}) {
    // The network and filesystem grants are as wide as their kinds allow, yet they say nothing
    // about running a tool.
    EXPECT_TRUE(OutsideTurnRequest(OutsidersCall({other}), "运行命令")) << other.Kind << " covers no tool";
  }
}

TEST(OutsideTurnRequestTest, FullAccessAndEveryTurnFromInsideGoOn) {
  Execution full = OutsidersCall();
  full.ToolPermissionMode = std::string(kToolPermissionFullAccess);
  EXPECT_FALSE(OutsideTurnRequest(full, "运行命令"));
  // The empty string at the end stands for a run without a stored turn, which is treated like one
  // from inside.
  for (std::string_view inside :
       {domain::kTurnSourceHuman, domain::kTurnSourceAgent, domain::kTurnSourceSchedule,
        domain::kTurnSourceBoard, domain::kTurnSourceSystemAction, std::string_view()}) {
    Execution execution = OutsidersCall();
    execution.TurnSource.Kind = std::string(inside);
    EXPECT_FALSE(OutsideTurnRequest(execution, "运行命令")) << "source " << inside;
  }
}

}  // namespace
}  // namespace velmar::toolapi
