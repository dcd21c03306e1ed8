/*
 * Checks how a server's tool is named, how it describes itself and how Execute forwards a call,
 * with an in-memory client in place of a server. RecordingClient keeps what it was last called
 * with, so a test can compare the forwarded name, arguments and IDs with the Execution it built.
 * The last test runs one Execution twice, first refused and then granted, to show that the
 * permission check comes before the client.
 */
#include "internal/mcp/tool.h"

#include <gtest/gtest.h>

#include "internal/domain/turn.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/permission_required.h"

namespace velmar::mcp {
namespace {

TEST(ToolName, JoinsTheSanitisedParts) {
  struct Case {
    const char* server;
    const char* tool;
    const char* want;
  };
  // In the last case each byte of the Chinese names is replaced, and each name folds to a single
  // "_"; with the "__" between them that makes four.
  for (const Case& c : std::vector<Case>{{"my server", "files.read", "my_server__files_read"},
                                         {"a.b", "x y", "a_b__x_y"},
                                         {"  fs  ", " read_file ", "fs__read_file"},
                                         {"a..//b", "get-sum", "a_b__get-sum"},
                                         {"数据", "查", "____"}}) {
    EXPECT_EQ(mcpToolName(c.server, c.tool), c.want) << c.server << " / " << c.tool;
  }
}

// Derives from serverClient directly, so no transport or reply parsing takes part. The arguments
// are stored before fail_ is looked at, so a failing call is recorded too.
class RecordingClient final : public serverClient {
 public:
  base::Result<toolCallResult> callTool(const base::Context&, std::string_view name,
                                        const std::map<std::string, base::JsonValue>& arguments,
                                        const toolCallMetadata& meta) override {
    name_ = name;
    arguments_ = arguments;
    meta_ = meta;
    if (fail_) return base::Fail("mcp tools/call failed: boom");
    // IsError is set on a successful Result to show that Execute passes the server's own error on
    // as a tool result, images included, and not as a failure.
    return toolCallResult{.Text = "done", .Images = {{.Type = "image_url", .ImageURL = "data:image/png;base64,AAAA"}},
                          .IsError = true};
  }

  std::string name_;
  std::map<std::string, base::JsonValue> arguments_;
  toolCallMetadata meta_;
  bool fail_ = false;
};

TEST(McpTool, DescribesItselfFromTheServerAndTheDefinition) {
  auto client = std::make_shared<RecordingClient>();
  Tool tool({.Name = "my server", .Command = "x"},
            {.name = "files.read", .description = "Reads", .inputSchema = {{"type", "object"}}}, client, "none");
  toolapi::Spec spec = tool.Spec();
  EXPECT_EQ(spec.Name, "my_server__files_read");
  EXPECT_EQ(spec.Description, "Reads");
  EXPECT_EQ(spec.Parameters, (std::map<std::string, base::JsonValue>{{"type", "object"}}));
  EXPECT_EQ(spec.PermissionMode, "none");
  EXPECT_EQ(spec.Source, "mcp");
  EXPECT_TRUE(spec.CompanyWide);
  // The scope keeps the space that the sanitised name above has lost.
  EXPECT_EQ(spec.CompanyScope, "my server");
}

TEST(McpTool, CallsTheServerUnderItsOwnNameWithTheRunIds) {
  auto client = std::make_shared<RecordingClient>();
  // No ToolCallBound is given, so the timeout is zero and withinBound calls the client directly
  // with the caller's context.
  Tool tool({.Name = "fs"}, {.name = "files.read"}, client, "ask");
  toolapi::Execution execution;
  execution.Call = {.ID = "call1", .Name = "fs__files_read", .Arguments = {{"path", "a.txt"}}};
  execution.RunID = "run1";
  execution.Conversation.ID = "conv1";

  auto result = tool.Execute(base::Context::Background(), execution);
  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // The server is addressed by its own "files.read", while the result below carries
  // "fs__files_read", the name the agent called.
  EXPECT_EQ(client->name_, "files.read");
  EXPECT_EQ(client->arguments_, execution.Call.Arguments);
  EXPECT_EQ(client->meta_.RunID, "run1");
  EXPECT_EQ(client->meta_.ConversationID, "conv1");
  EXPECT_EQ(result->ToolCallID, "call1");
  EXPECT_EQ(result->Name, "fs__files_read");
  EXPECT_EQ(result->Content, "done");
  EXPECT_TRUE(result->IsError);
  ASSERT_EQ(result->TransientBlocks.size(), 1u);
  EXPECT_EQ(result->TransientBlocks[0].ImageURL, "data:image/png;base64,AAAA");

  // The tool shares this client, so the switch takes effect on its next call. The error text must
  // come back unchanged, with nothing wrapped around it.
  client->fail_ = true;
  auto failed = tool.Execute(base::Context::Background(), execution);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Text(), "mcp tools/call failed: boom");
}

TEST(McpTool, AnOutsidersTurnAsksBeforeTheServerIsCalled) {
  auto client = std::make_shared<RecordingClient>();
  // The tool's own mode is "none" and the call is still held back: Execute decides from the
  // execution's turn source and never consults permission_mode_.
  Tool tool({.Name = "fs"}, {.name = "files.read"}, client, "none");
  toolapi::Execution execution;
  execution.Call = {.ID = "call1", .Name = "fs__files_read"};
  execution.ToolPermissionMode = "default";
  execution.TurnSource.Kind = std::string(domain::kTurnSourceExternal);

  auto asked = tool.Execute(base::Context::Background(), execution);
  ASSERT_FALSE(asked.has_value());
  // The refusal travels as an error that carries the permission request; RequiredPermissions reads
  // it back out.
  auto request = toolapi::RequiredPermissions(asked.error());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Justification, "这条消息来自公司外部，调用 MCP 工具前需要你的确认。");
  EXPECT_EQ(client->name_, "") << "the server was not called";

  // Granting exactly the resources that were asked for lets the same execution through. The grant
  // lives in the execution, as the tool remembers nothing between calls.
  execution.PermissionGrants = request->Resources;
  EXPECT_TRUE(tool.Execute(base::Context::Background(), execution).has_value());
  EXPECT_EQ(client->name_, "files.read");
}

}  // namespace
}  // namespace velmar::mcp
